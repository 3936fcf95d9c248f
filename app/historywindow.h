#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/historyplot.h"
#include "platform/fltk/fontrelease.h"
#include "platform/fltk/tform.h"

class Fl_Box;
class Fl_Round_Button;
class TPowerHistorySource;

// The battery history: the charge, the charging stretches and the power of
// the last 8 hours, 24 hours or 7 days, as UPower recorded them. It asks
// UPower for the whole span when it opens and when the span changes; each
// Refresh (the owner calls it once a minute) asks only for what came since,
// and adds it to what it keeps. It keeps nothing once closed. Esc or the
// close box close it. Its labels are text: it holds the fonts while open.
class THistoryWindow : public TForm {
public:
    // source may be null: there is then nothing to show.
    THistoryWindow(TPowerHistorySource* source, int scale);
    ~THistoryWindow() override;

    static constexpr std::uint32_t Spans[] = {8 * 3600, 24 * 3600, 7 * 86400};

    std::uint32_t Span() const { return FSpan; }
    void SetSpan(std::uint32_t value);
    // Asks UPower for what it recorded since the last answer (an answer
    // still on its way is asked for again, whole when it was).
    void Refresh();
    // The words shown in place of a picture; empty while there is one.
    const std::string& Message() const { return FMessage; }
    const THistoryPicture& Picture() const { return FPicture; }

    // Runs (guarded) once the window has closed; the owner may free it then,
    // with Fl::delete_widget.
    std::function<void()> OnClosed;

private:
    class TPlot;
    void Ask(bool whole);
    void Answered(std::vector<TBatteryHistory> history);
    bool Add(const std::vector<TBatteryHistory>& history);
    void Close();
    void ShowMessage(const std::string& message);
    void ShowPowerLabels();

    TPowerHistorySource* FSource;
    int FScale;
    std::uint32_t FSpan = Spans[0];
    THistoryPicture FPicture;
    // The wall-clock time the kept history reaches; -1 while there is none.
    std::int64_t FKeptUntil = -1;
    // The last request: when it was asked, how far back, whole or not.
    bool FAskedWhole = false;
    std::int64_t FAskedAt = 0;
    std::uint32_t FAskedSpan = 0;
    std::optional<TTextOnScreen> FText;
    std::string FMessage;
    std::string FPowerTopText, FPowerHalfText;
    TPlot* FPlot = nullptr;
    Fl_Box* FMessageBox = nullptr;
    Fl_Box* FPowerTop = nullptr;
    Fl_Box* FPowerHalf = nullptr;
    Fl_Box* FStartLabel = nullptr;
    Fl_Round_Button* FSpanButtons[3] = {};
};
