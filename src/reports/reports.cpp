// The default printer queries and the prefix layout report.
#include "reports/reports.h"

namespace usrdef::reports {

// The queries and the report are not built yet: they find and print nothing.
int ListDefaults(app::Run&, const platform::SetupFileName&, std::string&) { return 0; }

int PrintPrefixLayout(app::Run&, const platform::SetupFileName&) { return 0; }

}  // namespace usrdef::reports
