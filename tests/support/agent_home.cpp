#include "support/agent_home.hpp"

namespace kelvora::test {

AgentHome::AgentHome(const std::string& below, Folder folder, const std::string& under)
    : root(under), local(root / below),
      top(local + "\\" +
          std::string(relativeAgentFolder.substr(0, relativeAgentFolder.find('\\')))),
      dir(local + "\\" + std::string(relativeAgentFolder)), configFile(dir + "\\config.json"),
      exe(dir + "\\Kelvora-Windows.exe"), localAppData_("LOCALAPPDATA", local) {
    if (folder == Folder::Made) makeDirs(dir);
}

EnvChanges AgentHome::env() const {
    return {{"LOCALAPPDATA", local}};
}

Launch AgentHome::agentLaunch(const std::string& arguments, const std::string& program) const {
    Launch launch;
    launch.program = program;
    launch.commandLine = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
    launch.env = env();
    return launch;
}

Launch AgentHome::hostLaunch(const std::string& origin, const std::string& program) const {
    return agentLaunch(origin + " --parent-window=0", program);
}

} // namespace kelvora::test
