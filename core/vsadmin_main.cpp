// vsadmin: the administration CGI program.
#include "core/frontdoor.h"

int main() { return VSAdminMain(); }
