// The lines and status of NWPSETUP's turn in the Full option.
#include "app/nwpsetup.h"

#include "text/format.h"

namespace usrdef::app {

namespace {

using platform::DosBoxChoice;

}  // namespace

// The one test for both the real run and the preview, so what WouldRunLine announces is what
// RunNwpSetup would start. The candidate is tested first because the rest reads through it; the
// DOSBox status counts only for a DOS program.
bool CanRun(const platform::NwpSetupSearch& search) {
    return search.candidate &&
           (!search.candidate->isDos || search.candidate->dosbox.status == DosBoxChoice::Status::Found);
}

// An empty twin is what marks a program as refused because others can change it; otherwise the
// twin's path is named beside it. Being passed over does not mean that nothing runs: the lines are
// given even when a later candidate or DOSBox was found.
std::vector<std::string> RefusalLines(const platform::NwpSetupSearch& search) {
    std::vector<std::string> lines;
    auto othersCanChange = [&lines](const std::string& path) {
        lines.push_back(text::Format("Not running %s: others can change it.\n\r", path.c_str()));
    };
    for (const platform::PassedOver& passed : search.refused) {
        if (passed.twin.empty()) {
            othersCanChange(passed.path);
        } else {
            lines.push_back(text::Format("Not running %s: %s has the same name in another letter case.\n\r",
                                         passed.path.c_str(), passed.twin.c_str()));
        }
    }
    // The DOSBox choice is read only for a DOS program, as it has no bearing on any other.
    if (search.candidate && search.candidate->isDos) {
        for (const std::string& path : search.candidate->dosbox.refused) othersCanChange(path);
    }
    return lines;
}

// Works from the search inward: no candidate, then a DOS program without a usable DOSBox, then how
// the run ended. The first obstacle returns at once, so a report never holds more than one line.
// The status starts as kExitDone and is changed only where the program did not run.
NwpSetupReport ReportNwpSetup(const platform::NwpSetupSearch& search, const std::optional<platform::ProgramEnd>& end) {
    NwpSetupReport report;
    auto say = [&report](std::string line) { report.lines.push_back(std::move(line)); };

    if (!search.candidate) {
        say("NWPSETUP was not found in the current directory or on PATH.\n\r");
        report.status = kExitNotDone;
        return report;
    }
    const platform::NwpSetupCandidate& candidate = *search.candidate;
    const char* path = candidate.path.c_str();
    if (candidate.isDos) {
        const DosBoxChoice& dosbox = candidate.dosbox;
        // Found alone goes on to look at the end; the other cases return here, whatever end was
        // passed. They are the same cases in which CanRun is false for a DOS program.
        switch (dosbox.status) {
            case DosBoxChoice::Status::Found: break;
            case DosBoxChoice::Status::NoDisplay:
                say(
                    text::Format("Cannot run %s: it is a DOS program and there is no display for DOSBox. "
                                 "Run it at a DOS station, then usrdef -s.\n\r",
                                 path));
                report.status = kExitNotDone;
                return report;
            case DosBoxChoice::Status::NotFound:
                say(
                    text::Format("Cannot run %s: it is a DOS program and DOSBox was not found "
                                 "(install dosbox or set USRDEF_DOSBOX).\n\r",
                                 path));
                report.status = kExitNotDone;
                return report;
            case DosBoxChoice::Status::NotAbsolute:
                say(text::Format("Cannot run %s: it is a DOS program and USRDEF_DOSBOX=%s is not an absolute path.\n\r",
                                 path, dosbox.setting.c_str()));
                report.status = kExitNotDone;
                return report;
        }
    }
    // Reached without an end only when the program could be started but the caller did not run it:
    // the report is then empty, with status kExitDone.
    if (!end) return report;
    switch (end->kind) {
        case platform::ProgramEnd::Kind::NotStarted:
            say(text::Format("Could not start %s: %s.\n\r", path, end->reason.c_str()));
            report.status = kExitNotDone;
            break;
        case platform::ProgramEnd::Kind::NotConfined:
            say(text::Format("Cannot run %s: it is a DOS program and DOSBox could follow links in this directory.\n\r",
                             path));
            report.status = kExitNotDone;
            break;
        // A status of 0 is not worth a line. A status of 1, say, gives "ended with status 1." and
        // still leaves the report at kExitDone, so a Full run goes by whether the program ran, not
        // by its result.
        case platform::ProgramEnd::Kind::Exited:
            if (end->number != 0) say(text::Format("%s ended with status %d.\n\r", path, end->number));
            break;
        case platform::ProgramEnd::Kind::Signalled:
            say(text::Format("%s was stopped by signal %d.\n\r", path, end->number));
            break;
    }
    return report;
}

// The refusals go out through say, but the report's own lines are only returned: the caller has to
// say them.
NwpSetupReport RunNwpSetup(platform::Programs& programs, const std::function<void(const std::string&)>& say) {
    platform::NwpSetupSearch search = programs.findNwpSetup();
    for (const std::string& line : RefusalLines(search)) say(line);
    std::optional<platform::ProgramEnd> end;
    // Guards the dereference too. When it is false, end stays empty and ReportNwpSetup returns at
    // the obstacle that CanRun met.
    if (CanRun(search)) end = programs.run(*search.candidate);
    return ReportNwpSetup(search, end);
}

// The DOSBox path is used only past the CanRun test, which for a DOS program means that one was
// found.
std::optional<std::string> WouldRunLine(const platform::NwpSetupSearch& search) {
    if (!CanRun(search)) return std::nullopt;
    const platform::NwpSetupCandidate& candidate = *search.candidate;
    if (candidate.isDos)
        return text::Format("Would run %s through %s.\n\r", candidate.path.c_str(), candidate.dosbox.path.c_str());
    return text::Format("Would run %s.\n\r", candidate.path.c_str());
}

}  // namespace usrdef::app
