#pragma once
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "fakes/calllog.h"
#include "platform/fltk/application.h"
#include "platform/base/exception.h"

// An application object with no windows: message boxes and input queries
// answer from a script, and the default error handling records what it
// would show. It takes over the error handler while it lives, so Guarded()
// reports here.
class TFakeApplication : public TApplication {
public:
    struct TBox {
        std::string Text, Caption;
        int Flags;
    };
    struct TQuery {
        std::string Caption, Prompt, Initial;
    };
    struct TError {
        std::string Text, Title; // Text as shown, with its "."
    };

    explicit TFakeApplication(TCallLog* log = nullptr) : FLog(log)
    {
        SetExceptionHandler([this](const std::exception& e) { ShowException(e); });
    }
    ~TFakeApplication() override { SetExceptionHandler(nullptr); }

    // Answers, taken in order; IDCANCEL / a cancelled query when none is left.
    std::deque<int> BoxAnswers;
    std::deque<std::optional<std::string>> QueryAnswers;

    std::vector<TBox> Boxes;
    std::vector<TQuery> Queries;
    std::vector<TError> Errors;
    int Hides = 0;
    int Minimizes = 0;

    void HideApplicationWindow() override
    {
        ++Hides;
        if (FLog)
            FLog->Add("HideApplicationWindow");
    }
    void Minimize() override { ++Minimizes; }
    bool Minimized() const override { return false; }

    int MessageBox(const std::string& text, const std::string& caption, int flags) override
    {
        Boxes.push_back({text, caption, flags});
        if (BoxAnswers.empty())
            return IDCANCEL;
        const int answer = BoxAnswers.front();
        BoxAnswers.pop_front();
        return answer;
    }

    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override
    {
        Queries.push_back({caption, prompt, value});
        if (QueryAnswers.empty())
            return false;
        const auto answer = QueryAnswers.front();
        QueryAnswers.pop_front();
        if (!answer)
            return false;
        value = *answer;
        return true;
    }

    void ShowException(const std::exception& error) override
    {
        Errors.push_back({std::string(error.what()) + ".", Title()});
    }

private:
    TCallLog* FLog;
};
