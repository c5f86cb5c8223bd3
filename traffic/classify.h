// Classification of web log values: browser and platform from the user
// agent, department and domain from the host and user.
#pragma once

#include "util/records.h"

// Names the browser of agent into browser (1000 characters). A spider group
// (kind 1 elements test the agent, others the host) claims the visitor
// first: robot 1 and the group's name. subscription becomes 1 for an
// offline-subscription crawler, whose marker word is then removed from agent.
void GetBrowser(char* agent, char* host, int& robot, int& subscription, char* browser, long groupCount,
                udtGroup* groups);
// Names the operating system of agent into platform (1000 characters).
void GetPlatform(const char* agent, char* platform);
// The department group that claims the visitor (kind 1 elements test the
// user, others the host), into department (1000 characters).
void GetDepartment(const char* host, const char* user, char* department, long groupCount, udtGroup* groups);
// The domain of host into domain (51 characters): the label of a host group
// named exactly like the host, else the host's top-level part.
void GetDomain(const char* host, char* domain, long groupCount, udtGroup* groups);
