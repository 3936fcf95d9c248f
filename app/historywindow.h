#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/historyplot.h"
#include "platform/fltk/tform.h"

class Fl_Box;
class Fl_Round_Button;
class TPowerHistorySource;

// The battery history: the charge, the charging stretches and the power of
// the last 8 hours, 24 hours or 7 days, as UPower recorded them. It asks
// UPower when it opens, when the span changes and when Refresh is called, and
// keeps nothing once closed. Esc or the close box close it.
class THistoryWindow : public TForm {
public:
    // source may be null: there is then nothing to show.
    THistoryWindow(TPowerHistorySource* source, int scale);
    ~THistoryWindow() override;

    static constexpr std::uint32_t Spans[] = {8 * 3600, 24 * 3600, 7 * 86400};

    std::uint32_t Span() const { return FSpan; }
    void SetSpan(std::uint32_t value);
    // Asks UPower anew (the window's owner calls it as the power changes).
    void Refresh();
    // The words shown in place of a picture; empty while there is one.
    const std::string& Message() const { return FMessage; }
    const THistoryPicture& Picture() const { return FPicture; }

    // Runs (guarded) once the window has closed; the owner may free it then,
    // with Fl::delete_widget.
    std::function<void()> OnClosed;

private:
    class TPlot;
    void Answered(std::vector<TBatteryHistory> history);
    void Close();
    void ShowLabels();

    TPowerHistorySource* FSource;
    int FScale;
    std::uint32_t FSpan = Spans[0];
    THistoryPicture FPicture;
    std::string FMessage;
    std::string FPowerTopText, FPowerHalfText;
    TPlot* FPlot = nullptr;
    Fl_Box* FMessageBox = nullptr;
    Fl_Box* FPowerTop = nullptr;
    Fl_Box* FPowerHalf = nullptr;
    Fl_Box* FStartLabel = nullptr;
    Fl_Round_Button* FSpanButtons[3] = {};
};
