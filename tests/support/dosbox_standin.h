// A stand-in for DOSBox, for tests that need no display: it reads the configuration given
// with -conf and runs the program its drive line names (c:\NAME or d:\NAME) with /bin/sh, from
// the directory mounted as C:, as DOSBox would run the DOS program there; it ends with that
// script's status.  When STANDIN_DOSBOX_LOG names a file, it first appends to it its
// arguments, the configuration and where the drives lead, the private directory shown as "@".
#pragma once

namespace usrdef::testing {

inline constexpr const char* kDosBoxStandIn =
    "#!/bin/sh\n"
    "PATH=/usr/bin:/bin\n"
    "conf=$2\n"
    "dir=${conf%/dosbox.conf}\n"
    "if [ -n \"$STANDIN_DOSBOX_LOG\" ]; then\n"
    "  {\n"
    "    echo \"args: $1 $2\"\n"
    "    cat \"$conf\"\n"
    "    echo \"c: $(readlink \"$dir/c\")\"\n"
    "    if [ -e \"$dir/d\" ]; then echo \"d: $(readlink \"$dir/d\")\"; fi\n"
    "    if [ -e \"$dir/p\" ]; then echo \"p: $(ls \"$dir/p\") -> $(readlink \"$dir/p\"/*)\"; fi\n"
    "  } | sed \"s|$dir|@|g\" >> \"$STANDIN_DOSBOX_LOG\"\n"
    "fi\n"
    "line=$(grep '^[cd]:\\\\.' \"$conf\")\n"
    "drive=$(echo \"$line\" | cut -c1)\n"
    "name=${line#??\\\\}\n"
    "cd \"$dir/c\" || exit 99\n"
    "/bin/sh \"$dir/$drive/$name\"\n";

}  // namespace usrdef::testing
