#include "app/historywindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Round_Button.H>

#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/files/exception.h"
#include "platform/fltk/fltkcanvas.h"
#include "platform/fltk/offscreen.h"
#include "platform/files/translate.h"
#include "platform/powerhistory.h"
#include "platform/tplace.h"

namespace {

constexpr Fl_Font LabelFont = FL_HELVETICA;
constexpr Fl_Fontsize LabelFontSize = 11;

// At 96 pixels per inch; multiplied by the program's scale.
constexpr int ClientWidth = 430;
constexpr int ClientHeight = 246;
constexpr TPlace SpanButtonPlaces[] = {{44, 6, 80, 22}, {128, 6, 80, 22}, {212, 6, 80, 22}};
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
constexpr const char* SpanCaptions[] = {TrNoop("&8 hours"), TrNoop("&24 hours"), TrNoop("&7 days")};
constexpr const char* SpanStartTexts[] = {TrNoop("8 hours ago"), TrNoop("24 hours ago"),
                                          TrNoop("7 days ago")};
// xgettext:no-c-format
constexpr const char* LegendTexts[] = {TrNoop("Charge (%)"), TrNoop("Power (W)"), TrNoop("Charging")};

// What UPower's history is asked for: about one point per pixel.
constexpr std::uint32_t Resolution = 400;

Fl_Color ToFl(TColor color)
{
    return fl_rgb_color(static_cast<uchar>(color & 0xFF), static_cast<uchar>((color >> 8) & 0xFF),
                        static_cast<uchar>((color >> 16) & 0xFF));
}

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
    FMessageBox = new Fl_Box(plot.Left, plot.Top, plot.Width, plot.Height);
    FMessageBox->box(FL_FLAT_BOX);
    FMessageBox->color(FL_WHITE);
    FMessageBox->labelfont(LabelFont);
    FMessageBox->labelsize(LabelFontSize * scale);
    FMessageBox->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    end();

    callback([](Fl_Widget*, void* data) { Guarded([&] { static_cast<THistoryWindow*>(data)->Close(); }); }, this);
    FMessage = Tr("Asking UPower for the battery's history...");
    ShowLabels();
    Refresh();
}

THistoryWindow::~THistoryWindow()
{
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
        }
    Refresh();
}

void THistoryWindow::Refresh()
{
    if (!FSource) {
        Answered({});
        return;
    }
    FSource->RequestHistory(FSpan, [this](std::vector<TBatteryHistory> history) { Answered(std::move(history)); });
}

void THistoryWindow::Answered(std::vector<TBatteryHistory> history)
{
    const bool battery = !history.empty();
    FPicture.History = std::move(history);
    FPicture.Now = WallClockNow();
    FPicture.Span = FSpan;
    if (!battery)
        FMessage = Tr("There is no battery, so there is no history to show.");
    else if (FPicture.Empty())
        FMessage = Tr("UPower has recorded no history of the battery for this time yet.");
    else
        FMessage.clear();
    ShowLabels();
    FPlot->redraw();
}

void THistoryWindow::ShowLabels()
{
    FMessageBox->label(FMessage.c_str());
    if (FMessage.empty())
        FMessageBox->hide();
    else
        FMessageBox->show();
    const double top = FPicture.PowerTop();
    char text[32];
    std::snprintf(text, sizeof text, "%g W", top);
    FPowerTopText = text;
    std::snprintf(text, sizeof text, "%g W", top / 2.0);
    FPowerHalfText = text;
    FPowerTop->label(FPowerTopText.c_str());
    FPowerHalf->label(FPowerHalfText.c_str());
    redraw();
}

void THistoryWindow::Close()
{
    if (FSource)
        FSource->CancelHistory();
    hide();
    if (OnClosed)
        OnClosed();
}
