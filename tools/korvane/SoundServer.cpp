/*
 * Asks the sound server for its identity, its default sink and source, and its source list through
 * a private libpulse main loop run on the calling thread. query connects without autospawn and
 * waits until the context is ready or failed. It then sends the server-info and source-list
 * requests together and waits until both finish, with one deadline covering both waits. The
 * callbacks only fill an Answers on the stack, which query checks afterwards.
 */
#include "tools/korvane/SoundServer.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

struct MainloopFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextEnd {
    void operator()(pa_context* context) const
    {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct OperationUnref {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};
using Operation = std::unique_ptr<pa_operation, OperationUnref>;

// What the callbacks fill in, on this thread (pa_mainloop runs them from
// dispatch below).
struct Answers {
    SoundServer::State state;
    bool sourcesDone = false;
    bool sourcesFailed = false;
};

// A null info leaves state.server empty, which query's final check rejects.
void onServerInfo(pa_context*, const pa_server_info* info, void* data)
{
    if (info == nullptr)
        return;
    auto& state = static_cast<Answers*>(data)->state;
    state.server = info->server_name ? info->server_name : "";
    state.version = info->server_version ? info->server_version : "";
    state.defaultSink = info->default_sink_name ? info->default_sink_name : "";
    state.defaultSource = info->default_source_name ? info->default_source_name : "";
}

void onSourceInfo(pa_context*, const pa_source_info* info, int last, void* data)
{
    auto& answers = *static_cast<Answers*>(data);
    // A nonzero last ends the list and carries no info to read; a negative one marks a failed
    // listing.
    if (last != 0) {
        answers.sourcesDone = true;
        answers.sourcesFailed = last < 0;
        return;
    }
    SoundServer::Source source;
    source.name = info->name ? info->name : "";
    source.description = info->description ? info->description : "";
    // Only monitor sources name a sink, so monitorOf stays empty for every other source.
    if (info->monitor_of_sink != PA_INVALID_INDEX && info->monitor_of_sink_name)
        source.monitorOf = info->monitor_of_sink_name;
    answers.state.sources.push_back(std::move(source));
}

// Runs the loop until done() or the deadline; whether done() came true.
template <typename Done>
bool runUntil(pa_mainloop* loop, Clock::time_point deadline, Done done)
{
    while (!done()) {
        // The time left becomes pa_mainloop_prepare's timeout in microseconds, so a silent server
        // cannot block past the deadline; any loop error ends the run as not done.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
            pa_mainloop_dispatch(loop) < 0)
            return false;
    }
    return true;
}

} // namespace

const SoundServer::Source* SoundServer::State::defaultMonitor() const
{
    if (defaultSink.empty())
        return nullptr;
    for (const Source& source : sources)
        if (source.monitorOf == defaultSink)
            return &source;
    return nullptr;
}

const SoundServer::Source* SoundServer::State::find(const std::string& name) const
{
    for (const Source& source : sources)
        if (source.name == name)
            return &source;
    return nullptr;
}

std::optional<SoundServer::State> SoundServer::query(std::string& why, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    // The loop is declared first so it is destroyed last: the operations and the context built on
    // its API are released before it.
    std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
    if (!loop) {
        why = "libpulse could not make its main loop";
        return std::nullopt;
    }
    std::unique_ptr<pa_context, ContextEnd> context(pa_context_new(pa_mainloop_get_api(loop.get()), "korvane"));
    if (!context) {
        why = "libpulse could not make a context";
        return std::nullopt;
    }
    // Asking whether a server runs must not start one behind the user's back.
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        why = pa_strerror(pa_context_errno(context.get()));
        return std::nullopt;
    }
    // A state that is neither good nor ready is a failure, such as refused or terminated, and ends
    // the wait just as ready does.
    const auto settled = [&] {
        const pa_context_state_t state = pa_context_get_state(context.get());
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    if (!runUntil(loop.get(), deadline, settled)) {
        why = "the server did not answer within " + std::to_string(limit.count()) + " ms";
        return std::nullopt;
    }
    // The state has settled here, so anything but ready is a failure with libpulse's error number
    // behind it.
    if (pa_context_get_state(context.get()) != PA_CONTEXT_READY) {
        why = pa_strerror(pa_context_errno(context.get()));
        return std::nullopt;
    }

    Answers answers;
    if (const char* address = pa_context_get_server(context.get()))
        answers.state.address = address;
    Operation server(pa_context_get_server_info(context.get(), &onServerInfo, &answers));
    // Both requests go out before the loop runs again, so they are answered in the same wait.
    Operation sources(pa_context_get_source_info_list(context.get(), &onSourceInfo, &answers));
    if (!server || !sources) {
        why = pa_strerror(pa_context_errno(context.get()));
        return std::nullopt;
    }
    const auto answered = [&] {
        return pa_operation_get_state(server.get()) != PA_OPERATION_RUNNING &&
               pa_operation_get_state(sources.get()) != PA_OPERATION_RUNNING;
    };
    // The operations finishing is not enough: the source list must have ended without error, and
    // server info must have filled in a name.
    if (!runUntil(loop.get(), deadline, answered) || !answers.sourcesDone || answers.sourcesFailed ||
        answers.state.server.empty()) {
        why = "the server did not tell its default output and sources";
        return std::nullopt;
    }
    return std::move(answers.state);
}
