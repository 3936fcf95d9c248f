/*
 * Feeds argument lists to AnswerCommandLine and checks its status and what it writes to the output
 * and error streams. Answer() hands it memory streams in place of the real ones and returns both
 * texts as strings. In the table the status is empty only when there are no arguments; help and
 * version give 0 and a refusal gives 2.
 */
#include "app/commandline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct TAnswer {
    std::optional<int> Status;
    std::string Out, Err;
};

// What a stdio stream received, through a memory stream.
class TCapture {
public:
    // open_memstream keeps the addresses of FBuffer and FSize and updates both later, so they must
    // be initialized before FFile, as their order in the class ensures.
    TCapture() : FFile(open_memstream(&FBuffer, &FSize)) {}
    ~TCapture()
    {
        // Closing may still write to the buffer, so it comes before the free; the buffer is the
        // caller's to release.
        if (FFile) std::fclose(FFile);
        std::free(FBuffer);
    }
    std::FILE* File() const { return FFile; }
    std::string Text()
    {
        // FBuffer and FSize are only up to date after a flush.
        std::fflush(FFile);
        return std::string(FBuffer, FSize);
    }

private:
    char* FBuffer = nullptr;
    std::size_t FSize = 0;
    std::FILE* FFile;
};

TAnswer Answer(std::vector<const char*> args)
{
    // Element 0 is the program's own name, as in main's argv.
    args.insert(args.begin(), "plim");
    TCapture out, err;
    TAnswer answer;
    answer.Status = AnswerCommandLine(static_cast<int>(args.size()), args.data(), out.File(), err.File());
    answer.Out = out.Text();
    answer.Err = err.Text();
    return answer;
}

std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

TEST(CommandLine, AnswersHelpAndVersionAndRefusesTheRest)
{
    const std::string usage = "Usage: plim [-h | --help | -V | --version]";
    const std::string version = std::string("plim ") + ProgramVersion() + "\n";
    const std::string pointer = "Try 'plim --help' for more information.\n";
    struct Case {
        std::vector<const char*> args;
        std::optional<int> status;
        std::string out; // whole, or its first line for the usage
        std::string err; // whole
    };
    // The first argument decides: "-V --bogus" answers with the version, "--bogus --help" is
    // refused. Short options aren't split, so "-hV" is one unknown option.
    const Case cases[] = {
        {{}, std::nullopt, "", ""},
        {{"--help"}, 0, usage, ""},
        {{"-h"}, 0, usage, ""},
        {{"--version"}, 0, version, ""},
        {{"-V"}, 0, version, ""},
        {{"--help", "--bogus"}, 0, usage, ""},
        {{"-V", "--bogus"}, 0, version, ""},
        {{"--bogus"}, 2, "", "plim: unrecognized option '--bogus'\n" + pointer},
        {{"-v"}, 2, "", "plim: unrecognized option '-v'\n" + pointer},
        {{"-hV"}, 2, "", "plim: unrecognized option '-hV'\n" + pointer},
        {{"--help=all"}, 2, "", "plim: unrecognized option '--help=all'\n" + pointer},
        {{"--bogus", "--help"}, 2, "", "plim: unrecognized option '--bogus'\n" + pointer},
        {{"clock"}, 2, "", "plim: unexpected argument 'clock'\n" + pointer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        const TAnswer answer = Answer(c.args);
        EXPECT_EQ(answer.Status, c.status);
        EXPECT_EQ(c.out == version ? answer.Out : FirstLine(answer.Out), c.out);
        EXPECT_EQ(answer.Err, c.err);
    }
    // The table compares only the first line of the help, so this compares the whole of it between
    // the two spellings.
    EXPECT_EQ(Answer({"-h"}).Out, Answer({"--help"}).Out);
}

} // namespace
