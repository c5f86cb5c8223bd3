// Classification of web log values: browser and platform from the user
// agent, department and domain from the host and user.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/records.h"

// Names the browser of agent into browser (1000 characters). A spider group
// (kind 1 elements test the agent, others the host) claims the visitor
// first: robot 1 and the group's name. subscription becomes 1 for an
// offline-subscription crawler, whose marker word is then removed from agent.
void GetBrowser(char* agent, char* host, int& robot, int& subscription, char* browser, long groupCount,
                udtGroup* groups);
// GetBrowser remembered per agent for the length of an analysis run: a log
// names the same few agents on most of its lines, and each naming works
// through the agent rule by rule. A remembered agent gives exactly what
// GetBrowser gives: the name, the robot and subscription marks, and the
// agent as the naming leaves it. Agents are remembered only while every
// spider element tests the agent (an element that tests the host makes the
// answer depend on the host too), and at most kMaxKept of them: a log of
// ever new agents starts the memory afresh rather than growing it.
class BrowserNames {
 public:
  static constexpr size_t kMaxKept = 4096;
  void Get(char* agent, char* host, int& robot, int& subscription, char* browser, long groupCount,
           udtGroup* groups);

 private:
  struct Named {
    std::string browser, agent;  // agent: as the naming left it, when it changed it
    int robot, subscription;
    bool agentChanged;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, Named, Hash, std::equal_to<>> kept_;
  const udtGroup* groups_ = nullptr;
  long groupCount_ = -1;
  bool byAgent_ = false;
};

// Names the operating system of agent into platform (1000 characters).
void GetPlatform(const char* agent, char* platform);
// The department group that claims the visitor (kind 1 elements test the
// user, others the host), into department (1000 characters).
void GetDepartment(const char* host, const char* user, char* department, long groupCount, udtGroup* groups);
// The domain of host into domain (51 characters): the label of a host group
// named exactly like the host, else the host's top-level part.
void GetDomain(const char* host, char* domain, long groupCount, udtGroup* groups);
