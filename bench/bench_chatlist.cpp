// Binding a large chat list into TChatList beside simdjson's own parse of the same text (the
// parser the binding reads through) and nlohmann's, for reference. Prints the ratio; the goal is
// binding <= 3x simdjson's parse.
#include "model/uZErezav.Classes.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <memory>
#include <simdjson.h>
#include <string>

namespace {
// Builds the text with no randomness, so equal arguments give equal bytes and every benchmark
// works on the same input. ordered_json keeps keys in the order they are added, so each chat is
// written out in the order listed here, with "messages" last.
std::string MakeChatList(int chats, int messagesPerChat) {
    // Starting from array() rather than a default value matters for zero counts: an untouched
    // array is written as [], a default ordered_json as null.
    ordered_json list = ordered_json::array();
    for (int c = 0; c < chats; ++c) {
        const std::string id = "55119" + std::to_string(10000000 + c) + "@c.us";
        // The values vary with c so that the chats are not all alike: unreadCount runs 0 to 6 and
        // starts again, and every tenth chat (0, 10, 20...) is a group. "kind" and "isGroup" use
        // the same test and must change together.
        ordered_json chat = {{"id", id},
                             {"pendingMsgs", false},
                             {"lastReceivedKey",
                              {{"_serialized", "false_" + id + "_3EB0"},
                               {"fromMe", false},
                               {"id", "3EB0"},
                               {"remote", id}}},
                             {"t", 1700000000 + c},
                             {"unreadCount", c % 7},
                             {"archive", false},
                             {"isReadOnly", false},
                             {"modifyTag", 123456},
                             {"muteExpiration", 0},
                             {"notSpam", true},
                             {"pin", 0},
                             {"msgs", ""},
                             {"kind", c % 10 == 0 ? "group" : "chat"},
                             {"isGroup", c % 10 == 0},
                             {"contact",
                              {{"id", id},
                               {"name", "Associado " + std::to_string(c)},
                               {"pushname", "Assoc"},
                               {"type", "in"},
                               {"isMe", false},
                               {"isMyContact", true},
                               {"isUser", true},
                               {"isWAContact", true},
                               {"labels", ordered_json::array()},
                               {"profilePicThumbObj",
                                {{"eurl", "https://pps.whatsapp.net/v/t61/" + std::to_string(c)},
                                 {"id", id},
                                 {"tag", "1600000000"}}}}}};
        ordered_json messages = ordered_json::array();
        for (int m = 0; m < messagesPerChat; ++m) {
            // The braces hold only pairs that begin with a string, so nlohmann makes them one
            // object and appends it as a single element. Only message 0 of a chat is marked
            // isNewMsg.
            messages.push_back(
                {{"id", "false_" + id + "_" + std::to_string(m)},
                 {"body", "Mensagem de teste número " + std::to_string(m) +
                              " com algum texto para ocupar espaço."},
                 {"type", "chat"},
                 {"t", 1700000000 + m},
                 {"notifyName", "Assoc"},
                 {"from", id},
                 {"to", "5511912345678@c.us"},
                 {"self", "in"},
                 {"ack", 3},
                 {"invis", false},
                 {"isNewMsg", m == 0},
                 {"star", false},
                 {"recvFresh", true},
                 {"broadcast", false},
                 {"mentionedJidList", ordered_json::array()},
                 {"isForwarded", false},
                 {"labels", ordered_json::array()},
                 {"sender", {{"id", id}, {"pushname", "Assoc"}, {"isMe", false}, {"isUser", true}}},
                 {"timestamp", 1700000000 + m},
                 {"isGroupMsg", false},
                 {"isMedia", false},
                 {"chatId", id},
                 {"mediaData",
                  {{"type", "unknown"},
                   {"mediaStage", "INIT"},
                   {"size", 0},
                   {"preview", {{"_retainCount", 0}, {"released", false}}}}}});
        }
        // Moved rather than copied, which spares a deep copy of the tree; messages is declared
        // afresh for the next chat.
        chat["messages"] = std::move(messages);
        list.push_back(std::move(chat));
    }
    return ordered_json{{"result", std::move(list)}}.dump();
}

const std::string& Text() {
    // With the padding simdjson reads past the end, so neither side copies the text.
    static const std::string text = [] {
        // Runs once, on the first call to Text().
        std::string t = MakeChatList(5000, 2);
        // reserve changes the capacity and not the size, so the spare bytes are not part of the
        // JSON. simdjson's parse of a std::string compares capacity with size and copies the text
        // only when the padding does not fit.
        t.reserve(t.size() + simdjson::SIMDJSON_PADDING);
        // Returned by name, so the string keeps its buffer and the reserved room; a copy would not
        // have to keep that capacity.
        return t;
    }();
    return text;
}

// The parser lives outside the loop, so its buffers are reused from one iteration to the next and
// the figure is for parsing without fresh allocations. The document belongs to the parser and is
// valid only until the next parse.
void BM_SimdjsonParse(benchmark::State& state) {
    simdjson::dom::parser parser;
    for (auto _ : state) {
        auto doc = parser.parse(Text());
        benchmark::DoNotOptimize(doc.error());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Text().size()));
}

// Unlike the simdjson run, each iteration builds a tree that owns its values and also frees it
// inside the timed part, when doc goes out of scope.
void BM_NlohmannParse(benchmark::State& state) {
    for (auto _ : state) {
        auto doc = ordered_json::parse(Text());
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Text().size()));
}

// Binding alone: the bound list is freed outside the timed part, and so is the allocator's
// merging of what it freed (glibc would otherwise do it in the next large allocation);
// mallinfo2 merges without handing memory back, which would add page faults instead.
void BM_Bind(benchmark::State& state) {
    for (auto _ : state) {
        // Held by pointer so that the list can be destroyed at a chosen point, between PauseTiming
        // and ResumeTiming, rather than at the end of the scope.
        auto list = std::make_unique<TChatList>();
        list->BindOnly(Text());
        benchmark::DoNotOptimize(list->Result().size());
        state.PauseTiming();
        list.reset();
#ifdef __GLIBC__
        benchmark::DoNotOptimize(mallinfo2().uordblks);
#endif
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Text().size()));
}

// Binding and freeing the list again, as a new list replacing the last one costs.
void BM_BindAndFree(benchmark::State& state) {
    for (auto _ : state) {
        // A local object, so its destructor runs at the end of each iteration with the timer still
        // going.
        TChatList list;
        list.BindOnly(Text());
        benchmark::DoNotOptimize(list.Result().size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Text().size()));
}

// The whole constructor as the browser form runs it, text conversion and 10 ms pause included.
void BM_CreateWithPause(benchmark::State& state) {
    // Made once before the loop, so building the QString is not timed; only what CreateFrom does
    // with it is.
    const QString text = QString::fromStdString(Text());
    for (auto _ : state) {
        auto list = CreateFrom<TChatList>(text);
        benchmark::DoNotOptimize(list->Result().size());
    }
}

// main finds its figures by these function names as strings, so renaming one means changing the
// lookup too. All share one unit because the reporter stores times in the benchmark's own unit,
// and a ratio of mixed units would be meaningless.
BENCHMARK(BM_SimdjsonParse)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Bind)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_BindAndFree)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_CreateWithPause)->Unit(benchmark::kMillisecond)->MinTime(3);

// Stores each benchmark's time on its way to the console, so that main can compute ratios after
// the run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Keyed by the bare function name, without the suffix that MinTime adds to the printed name.
    // Values are real time per iteration.
    std::map<std::string, double> realMs;
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions, the median stands for the benchmark.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                realMs[r.run_name.function_name] = r.GetAdjustedRealTime();
        // The base class still prints the usual table; without this call the results would not be
        // shown.
        ConsoleReporter::ReportRuns(runs);
    }
};
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Asking for the size here also builds the text, before any benchmark starts its timer.
    std::printf("chat list: 5000 chats x 2 messages, %.1f MB of JSON\n", Text().size() / 1e6);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark left out by a filter has no entry, and operator[] then yields 0; the check below
    // skips the ratio line instead of dividing by zero.
    const double parse = reporter.realMs["BM_SimdjsonParse"], bind = reporter.realMs["BM_Bind"];
    // With a parse of 10 ms and a bind of 25 ms this prints 2.50, within the goal. The goal is
    // only reported: the exit code is 0 whatever the ratio.
    if (parse > 0 && bind > 0)
        std::printf("binding / simdjson parse = %.2f (goal: at most 3.00); with freeing: %.2f\n",
                    bind / parse, reporter.realMs["BM_BindAndFree"] / parse);
    benchmark::Shutdown();
    return 0;
}
