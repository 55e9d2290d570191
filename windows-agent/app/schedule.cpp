#include "app/schedule.hpp"

#include "app/command.hpp"
#include "app/leftovers.hpp"
#include "app/store.hpp"
#include "core/agent_folder.hpp"
#include "core/base64.hpp"
#include "core/command_error.hpp"
#include "core/messages.hpp"
#include "core/task_xml.hpp"
#include "platform/account.hpp"
#include "platform/random.hpp"
#include "platform/replace.hpp"

namespace kelvora {

namespace {

std::string schtasks() {
    return systemExe("schtasks.exe");
}

bool toolGaveNoAnswer(const Error& error) {
    return error.command && gaveNoAnswer(*error.command);
}

// The wake task as `config` has it, registered through a task file that lives only as long
// as this call. "/F" replaces a task of the same name.
Status registerTask(const std::string& task, const Config& config) {
    const auto sid = platform::currentUserSid();
    if (!sid) return std::unexpected(sid.error());
    const auto document = taskXML(installedExe(), *sid, config);
    if (!document) return std::unexpected(document.error());

    auto file = platform::TemporaryFile::create(installDir(), taskFile());
    if (!file) return std::unexpected(file.error());
    const Status written = file->write(taskFileBytes(*document));
    // Closed before schtasks.exe reads it, however it opens the file. Another run's sweep
    // leaves it alone all the same, as it is younger than any file it deletes.
    file->close();
    if (!written) return written;
    return command(schtasks(), {"/Create", "/TN", task, "/XML", file->path(), "/F"});
}

// The task as the record that stands has it: at its times while it is on, none while off.
// "None" is asked as a turn-off asks it, so that a task another run has deleted meanwhile
// counts as put back rather than as a failed /Delete.
Status putTaskBack(const std::string& task, const Config& current) {
    if (current.Enabled) return registerTask(task, current);
    return removeTask();
}

// The record says off before the task goes: an agent ended between the two steps leaves a
// task whose wake run does nothing, never a schedule reported on with no task to wake it.
Result<Config> turnOff(const Config& current, const std::vector<std::string>& times) {
    Config next = current;
    next.Enabled = false;
    next.Times = times;
    if (auto saved = saveConfig(next); !saved) return std::unexpected(saved.error());
    if (auto removed = removeTask(); !removed) {
        // The task stays, so the record goes back to what the extension was last told.
        if (auto restored = saveConfig(current); !restored)
            return std::unexpected(withPreviousNotRestored(removed.error(), restored.error()));
        return std::unexpected(removed.error());
    }
    return next;
}

// The task exists before the record says on, for the same reason. Ended between the two
// steps, a change of times leaves the task at the new times under the old record, whose
// token the extension still holds: every wake still works, and the next turn-on mends it.
Result<Config> turnOn(const Config& current, const std::vector<std::string>& times,
                      const std::string& task) {
    const auto random = platform::randomBytes(32);
    if (!random) return std::unexpected(random.error());
    Config next = current;
    next.Enabled = true;
    next.Times = times;
    next.Token = base64url(*random);

    if (auto registered = registerTask(task, next); !registered)
        return std::unexpected(registered.error());
    if (auto saved = saveConfig(next); !saved) {
        if (auto back = putTaskBack(task, current); !back)
            return std::unexpected(withTaskNotRestored(saved.error(), back.error()));
        return std::unexpected(saved.error());
    }
    return next;
}

} // namespace

Result<std::string> userTask() {
    const auto sid = platform::currentUserSid();
    if (!sid) return fail(std::string(messages::userUnknown));
    return taskName(*sid);
}

Result<Config> configure(const Request& request, const Config& current) {
    sweepLeftovers();
    if (auto valid = validateTimes(request.Times); !valid) return std::unexpected(valid.error());
    const auto task = userTask();
    if (!task) return std::unexpected(task.error());
    return request.Enabled ? turnOn(current, request.Times, *task)
                           : turnOff(current, request.Times);
}

Status removeTask() {
    const auto task = userTask();
    if (!task) return std::unexpected(task.error());
    // A query that ran and failed is taken to mean that there is no task: on a Vietnamese
    // Windows, schtasks.exe's text cannot tell a missing task from its other refusals.
    // One that gave no answer (not started, not waited for, or ended at the time limit)
    // says nothing about the task, and taking it for "no task" would report a turn-off
    // while the task goes on waking the browser.
    if (const Status queried = command(schtasks(), {"/Query", "/TN", *task}); !queried)
        return toolGaveNoAnswer(queried.error()) ? queried : Status{};
    return command(schtasks(), {"/Delete", "/TN", *task, "/F"});
}

} // namespace kelvora
