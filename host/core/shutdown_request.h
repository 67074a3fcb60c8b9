// Orderly shutdown asked for from anywhere: a signal handler, a plug-in task, a
// fault report. A request is only recorded (async-signal-safe, any thread): the
// frame pump stops between two whole frames, the scenario or window loop returns,
// and main runs machine::shutdown() as for Ctrl+Q and exits with the status.
#pragma once

namespace kxh {
// The first request's status and reason (a static string) are kept.
void request_shutdown(int status, const char* reason);
bool shutdown_requested();
int shutdown_status();
const char* shutdown_reason();
// True while a request waits and its shutdown has not begun: frame loops stop.
// During machine::shutdown() frames run again (a deinit's msleep needs them).
bool frames_should_stop();
// machine::shutdown() brackets its work with these; the request is then served.
void begin_serving_shutdown();
void end_serving_shutdown();

// SIGINT and SIGTERM request an orderly shutdown with status 128 + signal; a
// second one while that shutdown still runs ends the host at once. Signals
// ignored by whoever started the host stay ignored.
void handle_stop_signals();
}  // namespace kxh
