// A stand-in for DOSBox, for tests that need no display: it reads the configuration given
// with -conf and runs the program its drive line names (c:\NAME or d:\NAME) with /bin/sh, from
// the directory mounted as C:, as DOSBox would run the DOS program there; it ends with that
// script's status.  When STANDIN_DOSBOX_LOG names a file, it first appends to it its
// arguments, the configuration and what its drives show, the private directory shown as "@":
// for each drive the directory it is (the current one or one of PATH, else its own path), and
// for a drive that is no such directory each file in it and the file that is; ", links not
// followed" when its mount follows no links.
#pragma once

namespace usrdef::testing {

inline constexpr const char* kDosBoxStandIn =
    "#!/bin/sh\n"
    "places=\"$PWD:$PATH\"\n"
    "PATH=/usr/bin:/bin\n"
    "conf=$2\n"
    "dir=${conf%/dosbox.conf}\n"
    "describe() {\n"
    "  found=$1\n"
    "  rest=$places\n"
    "  while [ \"$found\" = \"$1\" ] && [ -n \"$rest\" ]; do\n"
    "    place=${rest%%:*}\n"
    "    case $rest in *:*) rest=${rest#*:} ;; *) rest= ;; esac\n"
    "    for other in \"$place\" \"$place\"/*; do\n"
    "      if [ -n \"$place\" ] && [ \"$1\" -ef \"$other\" ]; then found=$other; break; fi\n"
    "    done\n"
    "  done\n"
    "  printf '%s' \"$found\"\n"
    "  if awk -v at=\"$1\" '$5 == at { print $6 }' /proc/self/mountinfo | grep -q nosymfollow; then\n"
    "    printf ', links not followed'\n"
    "  fi\n"
    "  echo\n"
    "}\n"
    "if [ -n \"$STANDIN_DOSBOX_LOG\" ]; then\n"
    "  {\n"
    "    echo \"args: $1 $2\"\n"
    "    cat \"$conf\"\n"
    "    echo \"c: $(describe \"$dir/c\")\"\n"
    "    if [ -e \"$dir/d\" ]; then\n"
    "      d=$(describe \"$dir/d\")\n"
    "      echo \"d: $d\"\n"
    "      if [ \"$d\" = \"$dir/d\" ]; then\n"
    "        for file in \"$dir/d\"/*; do echo \"d holds ${file##*/}: $(describe \"$file\")\"; done\n"
    "      fi\n"
    "    fi\n"
    "  } | sed \"s|$dir|@|g\" >> \"$STANDIN_DOSBOX_LOG\"\n"
    "fi\n"
    "line=$(grep '^[cd]:\\\\.' \"$conf\")\n"
    "drive=$(echo \"$line\" | cut -c1)\n"
    "name=${line#??\\\\}\n"
    "cd \"$dir/c\" || exit 99\n"
    "/bin/sh \"$dir/$drive/$name\"\n";

}  // namespace usrdef::testing
