// A recording stand-in for systemctl: a shell script that appends each command line to a file and
// answers status queries from a scripted list of states (the last one stays).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zjqtest {

class SystemctlStandIn {
 public:
  explicit SystemctlStandIn(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    std::ofstream(path())
        << "#!/bin/bash\n"  // dash would clear the signal mask it was started with
        << "dir='" << folder_.string() << "'\n"
        // Builtins only: bash blocks SIGINT, SIGTERM and SIGCHLD around each fork of its own.
        << "while read -r key value; do\n"
        << "  if [ \"$key\" = SigBlk: ]; then printf '%s\\n' \"$value\" >> \"$dir/blocked\"; fi\n"
        << "done < /proc/$$/status\n"
        << "printf '%s\\n' \"$*\" >> \"$dir/calls\"\n"
        << "case \"$1\" in --root=*) shift ;; esac\n"
        << "case \"$1\" in\n"
        << "  show)\n"
        << "    case \"$2\" in\n"
        << "      *ActiveState*)\n"
        << "        state=$(head -n 1 \"$dir/states\")\n"
        << "        if [ \"$(wc -l < \"$dir/states\")\" -gt 1 ]; then sed -i 1d \"$dir/states\"; fi\n"
        << "        if [ \"$state\" = fail ]; then exit 1; fi\n"
        << "        echo LoadState=loaded; echo \"ActiveState=$state\" ;;\n"
        << "      *) cat \"$dir/dependents\" 2>/dev/null ;;\n"
        << "    esac ;;\n"
        << "  is-system-running) cat \"$dir/system-state\" 2>/dev/null ;;\n"
        << "esac\n"
        << "exit 0\n";
    chmod(path().c_str(), 0755);
    setStates({"inactive"});
  }

  std::string path() const { return (folder_ / "systemctl").string(); }

  // ActiveState answers, one per query; "fail" makes that query fail.
  void setStates(const std::vector<std::string>& states) const {
    std::ofstream out(folder_ / "states");
    for (const std::string& state : states) out << state << "\n";
  }
  void setDependents(const std::string& properties) const {
    std::ofstream(folder_ / "dependents") << properties;
  }
  void setSystemState(const std::string& state) const {
    std::ofstream(folder_ / "system-state") << state << "\n";
  }

  std::vector<std::string> calls() const { return lines("calls"); }

  // The blocked-signal mask (hexadecimal) each run started with.
  std::vector<std::string> blockedSignals() const { return lines("blocked"); }

 private:
  std::vector<std::string> lines(const char* file) const {
    std::ifstream in(folder_ / file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::filesystem::path folder_;
};

}  // namespace zjqtest
