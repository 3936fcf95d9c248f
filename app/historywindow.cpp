/*
 * Shows the battery's charge and power over a chosen span, keeping the points already fetched so
 * that a refresh can ask for the newest stretch alone. The constructor, SetSpan and Refresh go
 * through Ask, which notes its question in FAskedWhole, FAskedAt and FAskedSpan. Answered reads
 * those back, replaces or extends the history in FPicture, trims it and has the plot, which refers
 * to that same FPicture, redrawn. FKeptUntil is the time of the last question whose answer was
 * taken, below 0 when a whole one is due.
 */
#include "app/historywindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Round_Button.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "platform/base/exception.h"
#include "platform/canvas/fltkcanvas.h"
#include "platform/canvas/offscreen.h"
#include "platform/base/translate.h"
#include "platform/powerhistory.h"
#include "platform/tplace.h"

namespace {

constexpr Fl_Font LabelFont = FL_HELVETICA;
constexpr Fl_Fontsize LabelFontSize = 11;

// At 96 pixels per inch; multiplied by the program's scale.
constexpr int ClientWidth = 430;
constexpr int ClientHeight = 246;
constexpr TPlace SpanButtonPlaces[] = {{44, 6, 80, 22}, {128, 6, 80, 22}, {212, 6, 80, 22}};
// The side labels are 13 high and centred on the plot's levels: it runs from 34 to 202, so its
// middle is 118, and the 50 % label at 111 has its centre at 117.5. They must move with it.
constexpr TPlace PlotPlace = {44, 34, 332, 168};
constexpr TPlace ChargeTopPlace = {2, 28, 40, 13};
constexpr TPlace ChargeHalfPlace = {2, 111, 40, 13};
constexpr TPlace ChargeBottomPlace = {2, 195, 40, 13};
constexpr TPlace PowerTopPlace = {380, 28, 48, 13};
constexpr TPlace PowerHalfPlace = {380, 111, 48, 13};
constexpr TPlace StartPlace = {44, 204, 120, 13};
constexpr TPlace NowPlace = {296, 204, 80, 13};
constexpr TPlace LegendPlaces[] = {{44, 224, 12, 12}, {138, 224, 12, 12}, {232, 224, 12, 12}};
constexpr TPlace LegendTextPlaces[] = {{60, 222, 76, 16}, {154, 222, 76, 16}, {248, 222, 90, 16}};
// One index ties a button, its caption, its start text and its entry in Spans, so these tables
// must keep the same order.
constexpr const char* SpanCaptions[] = {TrNoop("&8 hours"), TrNoop("&24 hours"), TrNoop("&7 days")};
constexpr const char* SpanStartTexts[] = {TrNoop("8 hours ago"), TrNoop("24 hours ago"),
                                          TrNoop("7 days ago")};
// xgettext:no-c-format
constexpr const char* LegendTexts[] = {TrNoop("Charge (%)"), TrNoop("Power (W)"), TrNoop("Charging")};

// Asking for what came since the last answer goes back this much further:
// a point UPower recorded in the second it answered comes again.
constexpr std::int64_t RecordSlack = 10;

constexpr const char* AskingText = TrNoop("Asking UPower for the battery's history...");
constexpr const char* NoBatteryText = TrNoop("There is no battery, so there is no history to show.");
constexpr const char* NothingYetText = TrNoop("UPower has recorded no history of the battery for this time yet.");

// TColor holds red in its low byte and blue in its third, so 0xA05000 becomes red 0, green 0x50
// and blue 0xA0.
Fl_Color ToFl(TColor color)
{
    return fl_rgb_color(static_cast<uchar>(color & 0xFF), static_cast<uchar>((color >> 8) & 0xFF),
                        static_cast<uchar>((color >> 16) & 0xFF));
}

// FLTK keeps the pointer to the text and makes no copy, so the text has to stay valid as long as
// the label shows it.
Fl_Box* AddLabel(const TPlace& design, const char* text, int scale, Fl_Align align)
{
    const TPlace place = design * scale;
    auto* label = new Fl_Box(place.Left, place.Top, place.Width, place.Height, text);
    label->box(FL_NO_BOX);
    label->labelfont(LabelFont);
    label->labelsize(LabelFontSize * scale);
    label->align(align | FL_ALIGN_INSIDE);
    return label;
}

std::int64_t WallClockNow()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace

// The picture, drawn through the program's canvas into an off-screen surface.
class THistoryWindow::TPlot : public Fl_Widget {
public:
    TPlot(const TPlace& place, const THistoryPicture& picture)
        : Fl_Widget(place.Left, place.Top, place.Width, place.Height), FPicture(picture)
    {
    }

    void draw() override
    {
        Guarded([this] {
            const TRect area{0, 0, w(), h()};
            try {
                // Drawn whole off screen and then copied, so that no half-drawn picture shows. The
                // surface has its origin at 0, 0, and CopyTo puts it at the widget's place.
                TOffscreen surface(w(), h());
                surface.DrawInto([&] {
                    TFltkCanvas canvas(0, 0);
                    FPicture.Draw(canvas, area);
                });
                surface.CopyTo(x(), y());
            } catch (const EOutOfResources&) {
                TFltkCanvas canvas(x(), y());
                FPicture.Draw(canvas, area);
            }
        });
    }

private:
    const THistoryPicture& FPicture;
};

THistoryWindow::THistoryWindow(TPowerHistorySource* source, int scale)
    : TForm(0, 0, ClientWidth * scale, ClientHeight * scale, Tr("Battery History")), FSource(source), FScale(scale)
{
    FText.emplace();
    FPicture.Scale = scale;
    FPicture.Span = FSpan;
    begin();
    for (int index = 0; index < 3; ++index) {
        const TPlace place = SpanButtonPlaces[index] * scale;
        auto* button = new Fl_Round_Button(place.Left, place.Top, place.Width, place.Height, Tr(SpanCaptions[index]));
        button->type(FL_RADIO_BUTTON);
        button->labelfont(LabelFont);
        button->labelsize(LabelFontSize * scale);
        button->callback(
            [](Fl_Widget*, void* data) {
                Guarded([&] {
                    auto* self = static_cast<THistoryWindow*>(data);
                    for (int j = 0; j < 3; ++j)
                        if (self->FSpanButtons[j]->value())
                            self->SetSpan(Spans[j]);
                });
            },
            this);
        FSpanButtons[index] = button;
    }
    // Set directly, as is the start text below, because SetSpan returns at once for an unchanged
    // span: FSpan has to start out as Spans[0].
    FSpanButtons[0]->setonly();

    FPlot = new TPlot(PlotPlace * scale, FPicture);
    AddLabel(ChargeTopPlace, "100 %", scale, FL_ALIGN_RIGHT);
    AddLabel(ChargeHalfPlace, "50 %", scale, FL_ALIGN_RIGHT);
    AddLabel(ChargeBottomPlace, "0 %", scale, FL_ALIGN_RIGHT);
    FPowerTop = AddLabel(PowerTopPlace, "", scale, FL_ALIGN_LEFT);
    FPowerHalf = AddLabel(PowerHalfPlace, "", scale, FL_ALIGN_LEFT);
    FStartLabel = AddLabel(StartPlace, Tr(SpanStartTexts[0]), scale, FL_ALIGN_LEFT);
    AddLabel(NowPlace, Tr("now"), scale, FL_ALIGN_RIGHT);
    const TColor legendColors[] = {THistoryPicture::ChargeLine, THistoryPicture::Power, THistoryPicture::Charging};
    for (int index = 0; index < 3; ++index) {
        const TPlace place = LegendPlaces[index] * scale;
        auto* swatch = new Fl_Box(place.Left, place.Top, place.Width, place.Height);
        swatch->box(FL_FLAT_BOX);
        swatch->color(ToFl(legendColors[index]));
        AddLabel(LegendTextPlaces[index], Tr(LegendTexts[index]), scale, FL_ALIGN_LEFT);
    }
    // Over the picture, while there is none to draw.
    const TPlace plot = PlotPlace * scale;
    // Made after the plot, so it is drawn over it; its white box hides the picture until
    // ShowMessage gets an empty text.
    FMessageBox = new Fl_Box(plot.Left, plot.Top, plot.Width, plot.Height);
    FMessageBox->box(FL_FLAT_BOX);
    FMessageBox->color(FL_WHITE);
    FMessageBox->labelfont(LabelFont);
    FMessageBox->labelsize(LabelFontSize * scale);
    FMessageBox->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    end();

    callback([](Fl_Widget*, void* data) { Guarded([&] { static_cast<THistoryWindow*>(data)->Close(); }); }, this);
    // Ask comes last: with no source, Answered runs before Ask returns, and it uses the plot, the
    // message box and the power labels. The asking text goes first so that such an answer replaces
    // it.
    ShowMessage(Tr(AskingText));
    ShowPowerLabels();
    Ask(true);
}

THistoryWindow::~THistoryWindow()
{
    // The callback of a pending request captures this window, so it must not run once the window
    // is gone.
    if (FSource)
        FSource->CancelHistory();
}

void THistoryWindow::SetSpan(std::uint32_t value)
{
    if (value == FSpan)
        return;
    FSpan = value;
    for (int index = 0; index < 3; ++index)
        if (Spans[index] == value) {
            FSpanButtons[index]->setonly();
            FStartLabel->label(Tr(SpanStartTexts[index]));
            FStartLabel->redraw_label();
        }
    // What is kept covers a span of its own: the new one is asked whole.
    FKeptUntil = -1;
    Ask(true);
}

void THistoryWindow::Refresh()
{
    Ask(false);
}

void THistoryWindow::Ask(bool whole)
{
    const std::int64_t now = WallClockNow();
    // Nothing kept, or a clock set back or moved on by more than the span.
    whole = whole || FKeptUntil < 0 || now < FKeptUntil || now - FKeptUntil + RecordSlack >= FSpan;
    FAskedWhole = whole;
    FAskedAt = now;
    // A refresh at 1060 with history kept until 1000 asks for 70 seconds: the 60 that passed and
    // the slack of 10.
    FAskedSpan = whole ? FSpan : static_cast<std::uint32_t>(now - FKeptUntil + RecordSlack);
    if (!FSource) {
        Answered({});
        return;
    }
    // Answered at once where there is nothing to ask: the state is set first.
    FSource->RequestHistory(FAskedSpan, [this](std::vector<TBatteryHistory> history) { Answered(std::move(history)); });
}

// Works with the time of the question, not of the answer: FAskedAt becomes the picture's right
// edge and the new FKeptUntil, so points recorded while the answer was on its way fall into the
// next request.
void THistoryWindow::Answered(std::vector<TBatteryHistory> history)
{
    // Compared before the fields below are overwritten. A second refresh within the same second
    // that brings no points causes no repaint.
    bool changed = FAskedWhole || FPicture.Now != FAskedAt || FPicture.Span != FSpan;
    if (FAskedWhole) {
        FPicture.History = std::move(history);
    } else if (history.size() != FPicture.History.size() ||
               !std::equal(history.begin(), history.end(), FPicture.History.begin(),
                           [](const TBatteryHistory& a, const TBatteryHistory& b) { return a.Path == b.Path; })) {
        // Other batteries than those kept: theirs is asked whole.
        Ask(true);
        // The whole request sets the state itself when it is answered, perhaps already inside that
        // call, so nothing of this answer may be applied after it. This cannot loop, since a whole
        // answer skips the comparison.
        return;
    } else {
        // Add stands first so that || cannot skip it when changed is already true.
        changed = Add(history) || changed;
    }
    FKeptUntil = FAskedAt;
    FPicture.Now = FAskedAt;
    FPicture.Span = FSpan;
    // What has left the span on the left goes.
    const std::int64_t start = FAskedAt - static_cast<std::int64_t>(FSpan);
    for (TBatteryHistory& battery : FPicture.History)
        for (auto* series : {&battery.Charge, &battery.Rate}) {
            // Relies on each series being in order of time, as it drops all before the first point
            // inside the span. With a span of 28800 asked at 100000, a point at 71200 stays and
            // one at 71199 goes.
            const auto first = std::find_if(series->begin(), series->end(),
                                            [&](const THistoryPoint& p) { return p.Time >= start; });
            changed = changed || first != series->begin();
            series->erase(series->begin(), first);
        }

    if (FPicture.History.empty())
        ShowMessage(Tr(NoBatteryText));
    else if (FPicture.Empty())
        ShowMessage(Tr(NothingYetText));
    else
        ShowMessage("");
    ShowPowerLabels();
    if (changed)
        FPlot->redraw();
}

// Adds what came since the kept history (asked from FAskedAt - FAskedSpan)
// to it, battery by battery; whether anything was added.
bool THistoryWindow::Add(const std::vector<TBatteryHistory>& history)
{
    // For the refresh at 1060 over 70 seconds this is 990: kept points later than that give way to
    // the answer's, so a point that comes twice is not stored twice.
    const std::int64_t from = FAskedAt - static_cast<std::int64_t>(FAskedSpan);
    auto after = [from](const THistoryPoint& p) { return p.Time > from; };
    bool added = false;
    for (std::size_t index = 0; index < history.size(); ++index) {
        // The index serves both lists because Answered has matched their sizes and paths first.
        TBatteryHistory& kept = FPicture.History[index];
        for (const bool rate : {false, true}) {
            std::vector<THistoryPoint>& old = rate ? kept.Rate : kept.Charge;
            const std::vector<THistoryPoint>& fresh = rate ? history[index].Rate : history[index].Charge;
            // Nothing came (or the call failed): what is kept stands.
            if (std::none_of(fresh.begin(), fresh.end(), after))
                continue;
            // The stretch asked again is taken from the answer.
            old.erase(std::find_if(old.begin(), old.end(), after), old.end());
            std::copy_if(fresh.begin(), fresh.end(), std::back_inserter(old), after);
            added = true;
        }
    }
    return added;
}

void THistoryWindow::ShowMessage(const std::string& message)
{
    if (message == FMessage)
        return;
    FMessage = message;
    // The label points into FMessage, whose buffer the assignment may have replaced, so it is set
    // again after each change.
    FMessageBox->label(FMessage.c_str());
    if (FMessage.empty()) {
        FMessageBox->hide();
        return;
    }
    FMessageBox->show();
    FMessageBox->redraw();
}

void THistoryWindow::ShowPowerLabels()
{
    const double top = FPicture.PowerTop();
    char text[32];
    std::snprintf(text, sizeof text, "%g W", top);
    if (FPowerTopText != text) {
        // The label needs a text that outlives this call, so it points at the member and not at
        // the local buffer.
        FPowerTopText = text;
        FPowerTop->label(FPowerTopText.c_str());
        FPowerTop->redraw_label();
    }
    // %g drops needless zeros: a top of 15 gives "15 W" and "7.5 W".
    std::snprintf(text, sizeof text, "%g W", top / 2.0);
    if (FPowerHalfText != text) {
        FPowerHalfText = text;
        FPowerHalf->label(FPowerHalfText.c_str());
        FPowerHalf->redraw_label();
    }
}

void THistoryWindow::Close()
{
    // Cancelled before the window hides, so that no answer comes to a closed window.
    if (FSource)
        FSource->CancelHistory();
    hide();
    // The fonts may go a quiet while from now.
    FText.reset();
    if (OnClosed)
        OnClosed();
}
