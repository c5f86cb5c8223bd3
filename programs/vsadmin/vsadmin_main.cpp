// vsadmin: the administration CGI program.
#include "programs/vsadmin/frontdoor.h"

int main() { return VSAdminMain(); }
