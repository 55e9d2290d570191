#pragma once
// A test's own agent home: a local application data folder (LOCALAPPDATA) of its own, the
// agent folder in it, and the stand-in Task Scheduler, all this process's for the life of
// the object; and the agent started to live there.

#include "support/launcher.hpp"
#include "support/stand_ins.hpp"

#include <string>
#include <string_view>

namespace kelvora::test {

// Where the agent keeps its files, below LOCALAPPDATA.
inline constexpr std::string_view relativeAgentFolder = "Kelvora\\Windows";

enum class Folder { Made, NotYet };

class AgentHome {
public:
    // LOCALAPPDATA is `below` in a new folder of `under` (by default the temporary folder);
    // the agent folder in it is made, or left to the test.
    explicit AgentHome(const std::string& below = "Local", Folder folder = Folder::Made,
                       const std::string& under = "");

    // What a child agent needs to live here.
    EnvChanges env() const;
    // The built agent (or the copy at `program`) started with these arguments.
    Launch agentLaunch(const std::string& arguments, const std::string& program = agentExe()) const;
    // The same, started as a browser starts the host for the extension of `origin`.
    Launch hostLaunch(const std::string& origin, const std::string& program = agentExe()) const;

    TempDir root;
    const std::string local;      // LOCALAPPDATA
    const std::string top;        // the first folder of the agent's own in it
    const std::string dir;        // the agent folder
    const std::string configFile; // config.json in it
    const std::string exe;        // the installed copy of the agent
    Schtasks schtasks;

private:
    ScopedEnv localAppData_;
};

} // namespace kelvora::test
