// SPDX-License-Identifier: MIT
// eeprom read|write|backup|download|verify: the board EEPROM as the EEPROM page reaches it.
#include "cli/arguments.h"
#include "cli/command.h"
#include "cli/format.h"
#include "cli/interrupt.h"
#include "cli/numbers.h"
#include "cli/session.h"
#include "cli/terminal.h"
#include "model/atomic_file.h"
#include "ops/eeprom_ops.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace {

// Checks the words after the command, turns them into a Prepared with a run function, and does the
// EEPROM work when that function is called with a Session. PrepareEeprom refuses bad numbers,
// missing folders and unusable image files as usage errors, so none of the actions repeats those
// checks. Transfers of a given length go through PassProgress, which supplies the cancel test and
// the bar, and each caller ends it before it reports. Download and Verify both hand their
// DownloadResult to Finish, which picks the JSON, the message and the exit status. Read, Write and
// Backup report for themselves.
constexpr char kHelp[] =
    "  read ADDR [LEN]     LEN bytes (default 1: the page's Read Byte) as hexdump lines\n"
    "  write ADDR BYTE...  the page's Write Byte for each byte, from ADDR on\n"
    "  backup FILE         all 64 KiB into FILE (new: mode 0600), put in place only when whole\n"
    "  download [--full] FILE\n"
    "                      the firmware image into the EEPROM from address 0: the EEPROM read\n"
    "                      first, only the bytes that differ written, then every byte of the\n"
    "                      image read back and compared (nothing written and no read back\n"
    "                      when the EEPROM holds the image already); --full: the EEPROM\n"
    "                      page's download, every byte written, then every byte read back,\n"
    "                      at 100 kHz\n"
    "  verify FILE         the verify pass alone; prints the first address that differs\n"
    "\n"
    "write and download change the EEPROM and ask first unless -y. A file larger than 65,536\n"
    "bytes is refused before anything is sent. On a terminal, backup, download and verify show\n"
    "a progress bar with bytes per second and the time left.\n";

// The limit passed for ADDR is itself a valid address, so this is one less than the size: 65,536
// bytes end at 0xffff.
constexpr std::uint64_t kLastAddress = kEepromBytes - 1;

// Pads to at least four lower-case hex digits, so 256 becomes "0x0100". A failure message may name
// an address one past the end; that comes out as "0x10000", one digit wider, and still fits the
// buffer.
std::string Address(std::size_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04zx", address);
    return text;
}

// Reading leaves the switch and shares the last return, which also covers a value outside the
// enum. With no default case, a compiler that checks switches can point out a phase added later.
const char* PhaseLabel(EepromPhase phase) {
    switch (phase) {
    case EepromPhase::Writing:
        return "Writing";
    case EepromPhase::Verifying:
        return "Verifying";
    case EepromPhase::Reading:
        break;
    }
    return "Reading";
}

// A bar per pass on stdout while it is a terminal (never with --json); Ctrl-C stops at the next
// byte.
class PassProgress {
public:
    // The caller's wish is tested first, so the terminal is asked about only when a bar is wanted
    // at all. Callers pass false under --json, which keeps bar output from mixing with the
    // document on stdout.
    explicit PassProgress(bool wanted) : m_wanted(wanted && ProgressBar::Wanted(stdout)) {}

    // The progress hook captures this object's address, so the object has to stay in place and
    // outlive the operation that holds the hooks. Callers keep it as a local variable next to the
    // call.
    EepromHooks Hooks() {
        EepromHooks hooks;
        // Set whether or not there is a bar, so Ctrl-C also works with --json or with stdout sent
        // to a file.
        hooks.cancelled = [] { return Interrupted(); };
        if (m_wanted) {
            hooks.progress = [this](std::size_t done, std::size_t total, EepromPhase phase) {
                // The first report finds no bar and makes one; a later report makes another only
                // when the phase has changed. A download that reports reading, writing and
                // verifying therefore shows three bars in turn, each with the total given for its
                // own pass.
                if (!m_bar || phase != m_phase) {
                    // The old bar has to be destroyed before the new one is constructed. The
                    // assignment alone would build the new bar first, and for a moment two bars
                    // would share stdout.
                    m_bar.reset();
                    m_bar = std::make_unique<ProgressBar>(stdout, PhaseLabel(phase), total);
                    m_phase = phase;
                }
                m_bar->Update(done);
            };
        }
        return hooks;
    }
    // Ends the last bar before the caller prints its result or a message. Without a bar it does
    // nothing, so callers need not ask whether one was shown.
    void End() { m_bar.reset(); }

private:
    bool m_wanted;
    std::unique_ptr<ProgressBar> m_bar;
    // Phase of the bar in m_bar. It means nothing while m_bar is empty, because the hook tests the
    // pointer first.
    EepromPhase m_phase = EepromPhase::Reading;
};

// A missing length and a length of 1 take different paths: the first makes one ReadEepromByte
// call, the second runs ReadEeprom with the cancel hook and, on a terminal, a bar. Both leave
// their bytes in the same vector, so the output and failure code below serves either.
// PrepareEeprom has already made sure that address plus length stays inside the EEPROM.
int Read(Session& session, std::size_t address, std::optional<std::size_t> length) {
    std::vector<std::uint8_t> bytes;
    bool complete = true;
    if (!length) {
        // Without a length, exactly the page's Read Byte.
        if (const std::optional<std::uint8_t> b = ReadEepromByte(static_cast<int>(address))) {
            bytes.push_back(*b);
        } else {
            complete = false;
        }
    } else {
        PassProgress progress(!session.json());
        EepromReadResult result = ReadEeprom(address, *length, progress.Hooks());
        progress.End();
        bytes = std::move(result.bytes);
        complete = result.complete;
        // An interrupted read drops the bytes it got: it returns before the output code, so
        // neither hexdump lines nor JSON appear, only the note with the address reached.
        if (result.cancelled) {
            session.Note("eeprom read: interrupted at " + Address(address + bytes.size()));
            return InterruptedExitStatus();
        }
    }
    // Runs for a failed read too, so the bytes that did arrive are shown before the failure is
    // reported. In JSON, "complete" is what tells a short result from a whole one.
    if (session.json()) {
        session.PrintJson({{"address", address}, {"bytes", bytes}, {"complete", complete}});
    } else {
        // Sixteen bytes to a line, the last line taking what is left: 20 bytes from 0x0100 give a
        // line of 16 at 0x0100 and a line of 4 at 0x0110. An empty result prints no line.
        for (std::size_t i = 0; i < bytes.size(); i += 16) {
            const std::size_t n = std::min<std::size_t>(16, bytes.size() - i);
            session.Print(HexdumpLine(static_cast<std::uint32_t>(address + i),
                                      std::span(bytes).subspan(i, n)));
        }
    }
    // The bytes are consecutive from the start address, so their count gives the place of the
    // failure: 5 bytes read from 0x0100 means it failed at 0x0105.
    if (!complete) {
        return session.Fail("eeprom read", "the read failed at " + Address(address + bytes.size()) +
                                               " (" + std::to_string(bytes.size()) +
                                               " bytes read)");
    }
    return kExitDone;
}

// Writes one byte at a time in rising address order and stops at the first failure; bytes already
// written stay in the EEPROM. The caller must have checked that the last address is in range,
// since nothing here does.
int Write(Session& session, std::size_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // At this point i bytes have succeeded, so i is both the offset of the failed byte and the
        // number reported as written.
        if (!WriteEepromByte(static_cast<int>(address + i), bytes[i])) {
            return session.Fail("eeprom write", "the write at " + Address(address + i) +
                                                    " failed (" + std::to_string(i) + " of " +
                                                    std::to_string(bytes.size()) +
                                                    " bytes written)");
        }
        // Tested after the write, so the byte just finished is counted, hence i + 1. A Ctrl-C
        // during the last of three bytes still ends here and reports 3 of 3.
        if (Interrupted()) {
            session.Note("eeprom write: interrupted after " + std::to_string(i + 1) + " of " +
                         std::to_string(bytes.size()) + " bytes");
            return InterruptedExitStatus();
        }
    }
    // Reached only when every byte went through. Without --json a finished write prints nothing
    // and the exit status alone tells of it.
    if (session.json()) {
        session.PrintJson({{"address", address}, {"bytes_written", bytes.size()}});
    }
    return kExitDone;
}

// FILE is replaced only by a whole backup, private to the user as the board's memory is.
int Backup(Session& session, const std::string& file) {
    // Found out before the minute of reading, not after it.
    if (const std::string problem = CheckFileWritable(file); !problem.empty()) {
        return session.Fail("eeprom backup", problem);
    }
    PassProgress progress(!session.json());
    // Everything is collected in memory first. FILE is not replaced until the read has proved
    // whole, which is what lets the messages below say that it is as it was.
    const EepromReadResult result = ReadEeprom(0, kEepromBytes, progress.Hooks());
    progress.End();
    if (result.cancelled) {
        session.Note("eeprom backup: interrupted; '" + file + "' is as it was");
        return InterruptedExitStatus();
    }
    // The read began at address 0, so the number of bytes received is also the address where it
    // stopped.
    if (!result.complete) {
        return session.Fail("eeprom backup", "the read failed at " + Address(result.bytes.size()) +
                                                 "; '" + file + "' is as it was");
    }
    // The view carries an explicit length, so zero bytes in the EEPROM contents do not cut the
    // file short. It only borrows the buffer, and result lives until the function returns.
    const std::string problem = WriteFileAtomically(
        file,
        std::string_view(reinterpret_cast<const char*>(result.bytes.data()), result.bytes.size()),
        NewFileMode::Private);
    if (!problem.empty()) {
        return session.Fail("eeprom backup", problem + "; '" + file + "' is as it was");
    }
    if (session.json()) {
        session.PrintJson({{"file", file}, {"bytes", result.bytes.size()}});
    }
    return kExitDone;
}

// Gives the reason for an outcome that Finish reports as a failure. Cancelled and Succeeded yield
// an empty string, and Finish deals with both before it calls here.
std::string DownloadFailure(const DownloadResult& r, std::size_t size) {
    switch (r.outcome) {
    case DownloadOutcome::WriteFailed:
        return "the write failed at " + Address(r.stoppedAt) + " (" +
               std::to_string(r.bytesWritten) + " of " + std::to_string(size) +
               " bytes written); the EEPROM holds part of the image";
    case DownloadOutcome::ReadBackFailed:
        // One outcome stands for two different reads, and stoppedIn tells them apart. A stop in
        // the Reading phase came before the first write, so the message can say that the EEPROM is
        // unchanged; otherwise the pass after writing failed.
        if (r.stoppedIn == EepromPhase::Reading) {
            return "the read before writing failed at " + Address(r.stoppedAt) +
                   "; nothing was written";
        }
        return "the read back failed at " + Address(r.stoppedAt);
    case DownloadOutcome::VerifyFailed:
        // Falls back to the address where the pass stopped when no mismatch address was recorded.
        return "verification failed: first difference at " +
               Address(r.firstMismatch.value_or(r.stoppedAt));
    case DownloadOutcome::TooLarge:
        return "the image is larger than the EEPROM";
    case DownloadOutcome::Cancelled:
    case DownloadOutcome::Succeeded:
        break;
    }
    return {};
}

// These words go into the JSON "outcome" key, so scripts that compare them depend on the spelling.
const char* OutcomeName(DownloadOutcome outcome) {
    switch (outcome) {
    case DownloadOutcome::Succeeded:
        return "succeeded";
    case DownloadOutcome::TooLarge:
        return "too_large";
    case DownloadOutcome::WriteFailed:
        return "write_failed";
    case DownloadOutcome::ReadBackFailed:
        return "read_back_failed";
    case DownloadOutcome::VerifyFailed:
        return "verify_failed";
    case DownloadOutcome::Cancelled:
        return "interrupted";
    }
    return "";
}

// Common ending of download and verify. The JSON goes out first for every outcome, failures and
// interruptions included; then the outcome picks a note, a failure or the success line. The
// operation text does more than label messages: it is compared with "eeprom download" to choose
// the wording, so the literal in Download has to change together with the two here.
int Finish(Session& session, std::string_view operation, const DownloadResult& r,
           std::size_t size) {
    if (session.json()) {
        session.PrintJson(
            {{"outcome", OutcomeName(r.outcome)},
             {"bytes", size},
             {"bytes_written", r.bytesWritten},
             {"first_mismatch", r.firstMismatch ? Json(*r.firstMismatch) : Json(nullptr)}});
    }
    if (r.outcome == DownloadOutcome::Cancelled) {
        std::string where = std::string(operation) + ": interrupted at " + Address(r.stoppedAt);
        // Only a download can have changed the EEPROM, so an interrupted verify gets the address
        // alone.
        if (operation == "eeprom download") {
            // The phase has to be tested before the byte count. Once verifying has begun the
            // writing is over, and a nonzero count would otherwise be reported as a partly written
            // image.
            if (r.stoppedIn == EepromPhase::Verifying) {
                where += " while verifying; the image was written but is not verified";
            } else if (r.bytesWritten == 0) {
                where += "; nothing was written";
            } else {
                where += "; the EEPROM holds part of the image (" + std::to_string(r.bytesWritten) +
                         " bytes written)";
            }
        }
        session.Note(where);
        return InterruptedExitStatus();
    }
    if (r.outcome != DownloadOutcome::Succeeded) {
        return session.Fail(operation, DownloadFailure(r, size));
    }
    // With --json the object printed above already tells of the success, and a text line after it
    // would break the output for a parser.
    if (!session.json()) {
        session.Print((operation == "eeprom download" ? "downloaded and verified " : "verified ") +
                      std::to_string(size) + " bytes");
    }
    return kExitDone;
}

// Both ways of downloading return the same result type, so only the call differs. The size handed
// to Finish is that of the image; how many bytes were really written is kept apart in
// bytesWritten.
int Download(Session& session, const std::vector<std::uint8_t>& image, bool full) {
    PassProgress progress(!session.json());
    const DownloadResult result = full ? DownloadFirmware(image, progress.Hooks())
                                       : DownloadFirmwareChanges(image, progress.Hooks());
    progress.End();
    return Finish(session, "eeprom download", result, image.size());
}

// Builds the same result type as Download, and its own operation name keeps the download-only
// wording out of the messages.
int Verify(Session& session, const std::vector<std::uint8_t>& image) {
    PassProgress progress(!session.json());
    const DownloadResult result = VerifyFirmware(image, progress.Hooks());
    progress.End();
    return Finish(session, "eeprom verify", result, image.size());
}

// "" when FILE's folder exists, else the usage message naming it.
std::string BackupFolderError(const std::string& file) {
    // Cuts FILE at its last slash: "out/rom.bin" gives "out", "rom.bin" gives "." and "/rom.bin"
    // gives "/". The root needs its own case because cutting at position 0 would leave an empty
    // name.
    const std::size_t slash = file.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        return "cannot back up into '" + file + "': the folder '" + folder +
               "' is not there; nothing was read";
    }
    // stat follows symbolic links, so a link that leads to a folder is accepted.
    if (!S_ISDIR(st.st_mode)) {
        return "cannot back up into '" + file + "': '" + folder + "' is not a folder";
    }
    return {};
}

// The image file, read whole before the board is opened.
std::string LoadImage(const std::string& path, std::vector<std::uint8_t>& bytes) {
    FirmwareFile file = ReadFirmwareFile(path);
    // The caller's vector is filled only for Loaded. Every other outcome leaves it alone and
    // returns the text that becomes the usage error.
    switch (file.outcome) {
    case FirmwareFileOutcome::Loaded:
        bytes = std::move(file.bytes);
        return {};
    case FirmwareFileOutcome::OpenFailed:
        if (file.error == ENOENT) {
            // Named as missing, with the folder a relative name was looked for in.
            std::error_code ignored;
            // The overload with an error code is used so that a current folder that cannot be
            // determined gives an empty path here instead of an exception.
            const std::string here = path.starts_with('/')
                                         ? ""
                                         : " in " + std::filesystem::current_path(ignored).string();
            return "cannot open '" + path + "': there is no such file" + here;
        }
        // An error number of 0 means no system reason is known; strerror would then describe
        // success, so a fixed text takes its place.
        return "cannot open '" + path +
               "': " + (file.error != 0 ? std::strerror(file.error) : "it cannot be read");
    case FirmwareFileOutcome::NotRegularFile:
        return "'" + path + "' is not a regular file; nothing was sent";
    case FirmwareFileOutcome::ReadFailed:
        return "cannot read '" + path + "'";
    case FirmwareFileOutcome::TooLarge:
        return "'" + path + "' is larger than the EEPROM (65,536 bytes); nothing was sent";
    }
    return "cannot read '" + path + "'";
}

// The false says that --full takes no value, so the word after it stays an ordinary argument.
constexpr CommandOption kEepromOptions[] = {{"--full", false}};

// Whatever can be judged without the board is judged here, and each mistake returns a usage error
// at once. The run functions capture copies or shared ownership of what they need, because they
// are called after this function and its locals are gone.
Prepared PrepareEeprom(const Invocation& in) {
    const ScannedArguments scanned = ScanArguments(in.args, kEepromOptions);
    if (!scanned.error.empty()) {
        return Prepared::Usage(scanned.error);
    }
    const std::vector<std::string>& w = scanned.words;
    if (w.empty()) {
        return Prepared::Usage("give an action: read, write, backup, download or verify");
    }
    const std::string& action = w[0];
    const bool full = scanned.has("--full");
    // Comes before the action is looked at, so --full with an unknown action is answered with this
    // message too.
    if (full && action != "download") {
        return Prepared::Usage("--full is an option of download only");
    }
    Prepared prepared;
    if (action == "read") {
        if (w.size() < 2 || w.size() > 3) {
            return Prepared::Usage("read takes ADDR [LEN]");
        }
        const NumberArgument address = ParseNumberArgument("ADDR", w[1], kLastAddress);
        if (!address.value) {
            return Prepared::Usage(address.error);
        }
        std::optional<std::size_t> length;
        if (w.size() == 3) {
            // Bytes from ADDR to the end, ADDR included: for 0xfff0 that is 16, so a LEN of 16 is
            // accepted and 17 refused. ADDR is at most 0xffff, so there is room for at least one
            // byte.
            const std::uint64_t room = kEepromBytes - *address.value;
            const NumberArgument n = ParseNumberArgument("LEN", w[2], room);
            // Two mistakes meet here. A parsed 0 has a value but no error text, so it gets its own
            // message; a failed parse brings its text, completed with the address that set the
            // limit.
            if (!n.value || *n.value == 0) {
                return Prepared::Usage(n.value
                                           ? "LEN must be at least 1"
                                           : n.error + " from " + FormatHexLiteral(*address.value));
            }
            length = static_cast<std::size_t>(*n.value);
        }
        prepared.run = [a = static_cast<std::size_t>(*address.value), length](Session& s) {
            return Read(s, a, length);
        };
    } else if (action == "write") {
        if (w.size() < 3) {
            return Prepared::Usage("write takes ADDR BYTE...");
        }
        const NumberArgument address = ParseNumberArgument("ADDR", w[1], kLastAddress);
        if (!address.value) {
            return Prepared::Usage(address.error);
        }
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 2; i < w.size(); ++i) {
            const NumberArgument b = ParseNumberArgument("BYTE", w[i], 0xff);
            if (!b.value) {
                return Prepared::Usage(b.error);
            }
            bytes.push_back(static_cast<std::uint8_t>(*b.value));
        }
        // The sum is one past the last address written, so equality is allowed: one byte at 0xffff
        // gives 65,536 and passes, two give 65,537 and are refused.
        if (*address.value + bytes.size() > kEepromBytes) {
            return Prepared::Usage("the bytes run past the end of the EEPROM (0xffff)");
        }
        // The question is composed only after all the arguments have passed, so the user is not
        // asked about a write that would then be refused.
        prepared.confirm = "Write " + std::to_string(bytes.size()) +
                           (bytes.size() == 1 ? " byte" : " bytes") + " into the board EEPROM at " +
                           Address(*address.value) + "?";
        prepared.run = [a = static_cast<std::size_t>(*address.value), bytes](Session& s) {
            return Write(s, a, bytes);
        };
    } else if (action == "backup" || action == "download" || action == "verify") {
        if (w.size() != 2) {
            return Prepared::Usage(action + " takes FILE");
        }
        const std::string file = w[1];
        if (action == "backup") {
            // A folder that is not there is the command's mistake, found before the board is
            // opened; a folder the write then fails in is the run's.
            if (std::string error = BackupFolderError(file); !error.empty()) {
                return Prepared::Usage(error);
            }
            prepared.run = [file](Session& s) { return Backup(s, file); };
            prepared.writesFile = file;
            // Backup has to leave here: below, FILE is read as an existing image, while a backup's
            // FILE need not exist yet.
            return prepared;
        }
        // Held by shared pointer so that copies of the run function share one buffer instead of
        // duplicating an image of up to 64 KiB.
        auto image = std::make_shared<std::vector<std::uint8_t>>();
        if (std::string error = LoadImage(file, *image); !error.empty()) {
            return Prepared::Usage(error);
        }
        // An empty file loads without error, so it needs its own test; otherwise a download or
        // verify of zero bytes would be started.
        if (image->empty()) {
            return Prepared::Usage("'" + file + "' is empty; nothing was " +
                                   (action == "download" ? "written" : "compared"));
        }
        if (action == "download") {
            prepared.confirm = "Download " + std::to_string(image->size()) + " bytes of '" + file +
                               "' into the board EEPROM from address 0?";
            prepared.run = [image, full](Session& s) { return Download(s, *image, full); };
        } else {
            // No question is set for verify, which only compares.
            prepared.run = [image](Session& s) { return Verify(s, *image); };
        }
    } else {
        return Prepared::Usage("unknown action '" + action +
                               "' (read, write, backup, download or verify)");
    }
    return prepared;
}

// The command's entry: its name, the argument summary, one line of description, the help text and
// the function that prepares a run.
const CommandRegistration kEeprom{
    {"eeprom", "read ADDR [LEN] | write ADDR BYTE... | backup|verify FILE | download [--full] FILE",
     "the board EEPROM: bytes, backup, firmware download and verify", kHelp, &PrepareEeprom}};

} // namespace
