// A small program that shows one tool window and answers commands on its
// standard input, so that a script can look at the windows from outside
// (xprop, xwininfo) and drive them (xdotool).
//
//   bounds            -> "bounds L T W H" (outer bounds as the form reads them)
//   state             -> "state normal|minimized"
//   above 0|1         -> "above 0|1"
//   about             -> "about R" once the About box has closed
//   msg ok|okcancel TEXT -> "msg R"
//   query VALUE       -> "query 0|1 VALUE"
//   title TEXT        -> "title"
//   error TEXT        -> "error" after the error box has closed
//   minimize          -> "minimize"
//   paints            -> "paints N"
//   quit
#include "app/about95.h"
#include "platform/fltk/application.h"
#include "platform/base/exception.h"
#include "platform/fltk/tform.h"

#include <FL/Fl.H>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

TForm* Form = nullptr;
std::string Pending;
int Paints = 0;

void Reply(const std::string& text)
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

std::string Rest(std::istringstream& in)
{
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    return rest;
}

void Command(const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "bounds") {
        Reply("bounds " + std::to_string(Form->Left()) + " " + std::to_string(Form->Top()) + " " +
              std::to_string(Form->Width()) + " " + std::to_string(Form->Height()));
    } else if (word == "state") {
        Reply(Form->WindowState() == wsMinimized ? "state minimized" : "state normal");
    } else if (word == "above") {
        int on = 0;
        in >> on;
        Form->SetFormStyle(on ? fsStayOnTop : fsNormal);
        Reply("above " + std::to_string(on));
    } else if (word == "about") {
        Reply("about " + std::to_string(ShowAboutBox()));
    } else if (word == "msg") {
        std::string kind;
        in >> kind;
        const int flags = kind == "okcancel" ? MB_OKCANCEL : MB_OK;
        Reply("msg " + std::to_string(Application->MessageBox(Rest(in), "Probe Box", flags)));
    } else if (word == "query") {
        std::string value = Rest(in);
        const bool ok = Application->InputQuery("Run Plim!", "Command to Run", value);
        Reply(std::string("query ") + (ok ? "1 " : "0 ") + value);
    } else if (word == "title") {
        Application->SetTitle(Rest(in));
        Reply("title");
    } else if (word == "error") {
        const std::string text = Rest(in);
        Guarded([&] { throw Exception(text); });
        Reply("error");
    } else if (word == "minimize") {
        Application->Minimize();
        Reply("minimize");
    } else if (word == "paints") {
        Reply("paints " + std::to_string(Paints));
    } else if (word == "quit") {
        Form->hide();
    } else {
        Reply("unknown " + word);
    }
}

void StdinReady(int fd, void*)
{
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) {
        Fl::remove_fd(fd);
        Form->hide();
        return;
    }
    Pending.append(buffer, static_cast<size_t>(got));
    // A command may open a modal box whose loop reads the next lines: take
    // each line out before running it.
    for (size_t end; (end = Pending.find('\n')) != std::string::npos;) {
        const std::string line = Pending.substr(0, end);
        Pending.erase(0, end + 1);
        Guarded([&] { Command(line); });
    }
}

} // namespace

int main(int argc, char** argv)
{
    TApplication app;
    app.SetTitle("Probe");
    TForm form(0, 0, 100, 50, "Probe Form");
    form.end();
    Form = &form;
    form.OnPaint = [&form, &app] {
        ++Paints;
        if (form.WindowState() != wsMinimized) app.HideApplicationWindow();
    };
    if (argc >= 5) form.SetBounds(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc >= 6 && std::atoi(argv[5]) != 0) form.SetFormStyle(fsStayOnTop);
    Fl::add_fd(0, FL_READ, StdinReady);
    app.Run(&form);
    return 0;
}
