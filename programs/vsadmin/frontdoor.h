// The request front door of vsadmin: start-up, dispatch on "base", shutdown.
#pragma once

// Serves one request from the environment; returns the process status.
int VSAdminMain();
