// The floor under plim's memory: an empty FLTK window of plim's size, built
// and linked as plim is, that sits in the event loop. bench/plim_memory.sh
// runs it beside plim; what plim maps beyond it is plim's own cost.
//   bare_window
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

int main()
{
    Fl_Window window(396, 7, 77, 40, "bare");
    window.end();
    window.show();
    return Fl::run();
}
