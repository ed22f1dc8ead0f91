// The files and handles of Windows (the console subsystem), through the Win32 API alone;
// the mapping of its error numbers is in system_windows_codes.cpp, its events in
// events_windows.cpp, the end of a run in ending_windows.cpp.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <stdint.h>

#include "textio/events_windows.h"
#include "textio/system.h"
#include "textio/system_platform.h"
#include "textio/system_windows_codes.h"
#include "textio/waiting_calls_windows.h"

namespace textio::sys {

namespace {

using windows_events::BlockingWrite;
using windows_events::take_interrupt_request;

// The layer keeps 16-bit handles; each names a slot of this table. Slots 0 to 2 stand for
// the standard input, output and error handles, which belong to whoever started the
// program; the others hold the files that the program opened.
struct Slot {
    HANDLE handle;
    bool used;
    bool reading;    // opened by open_existing
    bool character;  // a character device's (a console): a write to it is never cancelled
    bool disk;       // a disk file's, which is read ahead
    bool known;      // the identity below is valid
    DWORD volume;    // volume serial number
    DWORD index_high;
    DWORD index_low;
};
constexpr Handle standard_slots = 3;
constexpr Handle slot_count = 32;
Slot slots[slot_count];

char program_path_bytes[256];
uint32_t program_path_length = 0;
// A command line holds at most 32767 UTF-16 units, each at most two bytes in an OEM code
// page and three in UTF-8, which Windows may be set to use as its OEM code page.
char command_tail_bytes[3 * 32768];
uint32_t command_tail_length = 0;
wchar_t command_tail_units[32768];

Outcome success(uint16_t value) { return Outcome{value, 0}; }
Outcome failure(uint16_t code) { return Outcome{0, code}; }

// A call that failed with this error; one that a pending interrupt cancelled ends here.
void take_if_cancelled(DWORD error) {
    if (error == ERROR_OPERATION_ABORTED) take_interrupt_request();
}

// The code of a failed call, unless a pending interrupt cancelled it: that ends the run.
uint16_t code_of_failure(DWORD error) {
    take_if_cancelled(error);
    return code_from_error(error);
}

uint16_t code_of_write_failure(DWORD error) {
    take_if_cancelled(error);
    return code_from_write_error(error);
}

HANDLE system_handle(Handle handle) {
    switch (handle) {
        case 0: return GetStdHandle(STD_INPUT_HANDLE);
        case 1: return GetStdHandle(STD_OUTPUT_HANDLE);
        case 2: return GetStdHandle(STD_ERROR_HANDLE);
        default: break;
    }
    if (handle < slot_count && slots[handle].used) return slots[handle].handle;
    return INVALID_HANDLE_VALUE;
}

bool same_file(const Slot& slot, const BY_HANDLE_FILE_INFORMATION& info) {
    return slot.known && slot.volume == info.dwVolumeSerialNumber &&
           slot.index_high == info.nFileIndexHigh && slot.index_low == info.nFileIndexLow;
}

bool is_open_for_reading(const BY_HANDLE_FILE_INFORMATION& info) {
    for (Handle h = standard_slots; h < slot_count; ++h)
        if (slots[h].used && slots[h].reading && same_file(slots[h], info)) return true;
    return false;
}

// The calls that may wait for another process or a device, which nothing tells before
// them: an open may meet a FIFO or a device, a read a pipe, a device or a disk that a slow
// device holds (a network share), and a close may wait for such a device to take what was
// written. They are made on the helper (see waiting_calls_windows.h).
HANDLE open_blocking(const char* name, DWORD access, DWORD sharing, DWORD disposition) {
    return windows_waits::open_waiting(name, access, sharing, disposition, FILE_ATTRIBUTE_NORMAL);
}

// A disk file's bytes read ahead, in pieces far larger than the layer's blocks, for one
// file at a time: each read is a call that a slow device may hold, made on the helper,
// whose answer costs the program's thread more than reading one block itself would. When
// a piece cannot be read, the block that the layer asks for is read alone, so that the
// layer gets the answer that it would have got without the reading ahead. The layer never
// moves in a file, and no other process may write a file that it reads.
struct ReadAhead {
    Handle owner;  // 0: none
    uint16_t next;
    uint16_t end;
};
ReadAhead ahead = {0, 0, 0};
uint8_t ahead_bytes[32768];

// Gives bytes read ahead of a disk file; false where that file is not read ahead (another
// one holds bytes read ahead) or its piece could not be read.
bool read_ahead(Handle handle, uint8_t* into, uint16_t size, DWORD& count) {
    if (ahead.owner != handle && ahead.next != ahead.end) return false;
    if (ahead.owner != handle || ahead.next == ahead.end) {
        DWORD got = 0;
        ahead = ReadAhead{0, 0, 0};
        if (!windows_waits::read_waiting(slots[handle].handle, ahead_bytes, sizeof ahead_bytes, got)) return false;
        ahead = ReadAhead{handle, 0, static_cast<uint16_t>(got)};
    }
    const uint16_t left = static_cast<uint16_t>(ahead.end - ahead.next);
    count = size < left ? size : left;
    __builtin_memcpy(into, ahead_bytes + ahead.next, count);
    ahead.next = static_cast<uint16_t>(ahead.next + count);
    return true;
}

// Whether a handle is a character device's, a console among them. A standard handle is
// asked once for each handle that it is.
struct StandardKind {
    HANDLE handle;
    bool character;
};
StandardKind standard_kinds[standard_slots] = {
    {INVALID_HANDLE_VALUE, false}, {INVALID_HANDLE_VALUE, false}, {INVALID_HANDLE_VALUE, false}};

bool is_character_device_of(Handle handle, HANDLE target) {
    if (handle >= standard_slots) return handle < slot_count && slots[handle].character;
    StandardKind& kind = standard_kinds[handle];
    if (kind.handle != target) kind = StandardKind{target, GetFileType(target) == FILE_TYPE_CHAR};
    return kind.character;
}

// A write stays on the program's thread (see events_windows.h), where the console handler
// cancels it while a keyboard interrupt request waits; but not a write to a character
// device: a console shows the text of a write that it answers as cancelled, so that the
// stop would show it twice, and a port may have sent some of it. A console holds a write
// only while its user pauses the output, and the stop then waits as the user asked.
bool write_blocking(Handle handle, const uint8_t* from, uint16_t count, DWORD& written) {
    HANDLE target = system_handle(handle);
    if (is_character_device_of(handle, target)) return WriteFile(target, from, count, &written, nullptr) != 0;
    BlockingWrite marked;
    return WriteFile(target, from, count, &written, nullptr) != 0;
}

Opened not_opened(uint16_t code) { return Opened{0, false, code}; }

Opened close_and_refuse(HANDLE handle, uint16_t code) {
    windows_waits::close_waiting(handle);
    return not_opened(code);
}

// Gives the opened handle a slot; with none free the file is closed again, as when the
// system has no handle left. The type is GetFileType's answer for the handle.
Opened take_slot(HANDLE handle, bool reading, DWORD type) {
    for (Handle h = standard_slots; h < slot_count; ++h) {
        if (!slots[h].used) {
            slots[h] = Slot{handle, true, reading, type == FILE_TYPE_CHAR, type == FILE_TYPE_DISK, false, 0, 0, 0};
            return Opened{h, type == FILE_TYPE_CHAR, 0};
        }
    }
    return close_and_refuse(handle, code_no_handle);
}

// The attributes of a file that is never emptied: a folder, a read-only file (which the
// system itself refuses, but Wine lets root empty), and a hidden or system file (which
// Windows refuses to replace with a normal file, but Wine replaces).
constexpr DWORD kept_attributes =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Whether a file must not be emptied, from what its handle tells: a file with one of the
// attributes above, or a file that the program is reading.
bool must_keep(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & kept_attributes) != 0 || is_open_for_reading(info);
}

// What a handle shows of its file: whether it is a disk file and, for one, its attributes
// and identity.
struct Look {
    DWORD type;
    bool disk;
    BY_HANDLE_FILE_INFORMATION info;
};

// The look itself, made on the helper: a slow device may hold it. False where a disk
// file's identity cannot be learned.
bool look_in_call(HANDLE handle, Look& look) {
    look.type = GetFileType(handle);
    look.disk = look.type == FILE_TYPE_DISK;
    // A device or a pipe has no identity; emptying it is what writing to it means.
    return !look.disk || GetFileInformationByHandle(handle, &look.info) != 0;
}

// A look on the helper, at an open handle or at a name that the call opens for it alone.
struct LookCall {
    const char* name;
    HANDLE handle;
    Look* look;
    bool opened;
    bool looked;
    DWORD error;  // of the open or of the look, when it failed
};

// What the handle shows. False where a disk file's identity cannot be learned, which
// might be that of a file that the program is reading; a query that a pending interrupt
// cancelled ends the run there.
bool look_at(HANDLE handle, Look& look) {
    LookCall call{nullptr, handle, &look, true, false, 0};
    windows_waits::run_waiting(
        [](void* context) {
            LookCall& c = *static_cast<LookCall*>(context);
            c.looked = look_in_call(c.handle, *c.look);
            if (!c.looked) c.error = GetLastError();
        },
        &call);
    if (call.looked) return true;
    take_if_cancelled(call.error);
    return false;
}

bool same_look(const Look& one, const Look& other) {
    if (!one.disk || !other.disk) return one.disk == other.disk;
    return one.info.dwVolumeSerialNumber == other.info.dwVolumeSerialNumber &&
           one.info.nFileIndexHigh == other.info.nFileIndexHigh && one.info.nFileIndexLow == other.info.nFileIndexLow;
}

// The existing file of this name looked at by a query that opens it neither for reading
// nor for writing, so that the program's own open files do not stop it and the file is
// left as it was; the query is made on the helper thread, as every open is, since a name
// on a network path or a slow device may make it wait. Gives the query's error, or 0.
DWORD query(const char* name, Look& look) {
    LookCall call{name, INVALID_HANDLE_VALUE, &look, false, false, 0};
    windows_waits::run_waiting(
        [](void* context) {
            LookCall& c = *static_cast<LookCall*>(context);
            HANDLE handle = CreateFileA(c.name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            c.opened = handle != INVALID_HANDLE_VALUE;
            if (!c.opened) {
                c.error = GetLastError();
                return;
            }
            c.looked = look_in_call(handle, *c.look);
            if (!c.looked) c.error = GetLastError();
            CloseHandle(handle);
        },
        &call);
    if (call.looked) return 0;
    take_if_cancelled(call.error);
    return call.opened ? ERROR_ACCESS_DENIED : call.error;
}

// The handle that an open for writing gave, checked on itself: a kept file, or another
// file than the one looked at (a swap between the two opens), is closed untouched and
// refused. A disk file that passed is emptied only now, unless the exclusive create made it.
Opened checked_for_writing(HANDLE handle, const Look* looked, bool made) {
    Look opened{};
    if (!look_at(handle, opened)) return close_and_refuse(handle, code_access_denied);
    if (opened.disk && must_keep(opened.info)) return close_and_refuse(handle, code_access_denied);
    if (looked != nullptr && !same_look(*looked, opened)) return close_and_refuse(handle, code_access_denied);
    if (opened.disk && !made && !SetEndOfFile(handle)) return close_and_refuse(handle, code_of_write_failure(GetLastError()));
    return take_slot(handle, false, opened.type);
}

}  // namespace

// The arguments of the C start-up code are not used: it splits the command line with
// quoting rules of its own, while the words of the layer are split with none.
void note_command_line(int, char**) {
    // A program started without some of its standard handles gets the null device in their
    // place, so that its console text goes nowhere instead of failing, as on other systems.
    const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD which : standard) {
        HANDLE handle = GetStdHandle(which);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
        HANDLE null_device = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr);
        if (null_device != INVALID_HANDLE_VALUE) SetStdHandle(which, null_device);
    }

    // The words are taken in the console's code page, the OEM one, in which the programs'
    // own texts are written and in which a name is shown as it was typed; the file
    // functions take names in the same code page, so the name opens the file that it
    // names. A character that the code page lacks becomes its default character, "?",
    // which names no file: never a look-alike ("best fit"), which could be a folder
    // separator, a drive colon, a control byte that separates words, or another file's
    // name. UTF-8 lacks no character, but it has none for a UTF-16 unit that is half of a
    // pair without its other half, which it would make the replacement character U+FFFD,
    // one that a file's name may hold: such a unit becomes "?" first, as in the other code
    // pages, and the conversion takes nothing else that it cannot convert.
    SetFileApisToOEM();
    const wchar_t* line = GetCommandLineW();
    if (*line == L'"') {
        ++line;
        while (*line != 0 && *line != L'"') ++line;
        if (*line == L'"') ++line;
    } else {
        while (*line != 0 && *line != L' ' && *line != L'\t') ++line;
    }
    uint32_t units = 0;
    for (; units < 32767 && line[units] != 0; ++units) {
        const wchar_t unit = line[units];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        const bool paired = (high && line[units + 1] >= 0xDC00 && line[units + 1] <= 0xDFFF) ||
                            (low && units > 0 && line[units - 1] >= 0xD800 && line[units - 1] <= 0xDBFF);
        command_tail_units[units] = (high || low) && !paired ? L'?' : unit;
    }
    command_tail_units[units] = 0;
    const bool utf8 = GetOEMCP() == CP_UTF8;
    const int length = units == 0 ? 0
                                  : WideCharToMultiByte(utf8 ? CP_UTF8 : CP_OEMCP,
                                                        utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS,
                                                        command_tail_units, -1, command_tail_bytes,
                                                        sizeof command_tail_bytes, nullptr, nullptr);
    command_tail_length = length > 0 ? static_cast<uint32_t>(length - 1) : 0;

    DWORD path_length = GetModuleFileNameA(nullptr, program_path_bytes, sizeof program_path_bytes);
    program_path_length = path_length < 255 ? path_length : 255;
}

// The input shares reading only: nobody, this program included, may write it while it is
// read.
Opened platform::open_existing(const char* name) {
    take_interrupt_request();
    HANDLE handle = open_blocking(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) return not_opened(code_of_failure(GetLastError()));
    // Its identity is asked on the helper: a slow device may hold the query.
    struct Identity {
        HANDLE handle;
        BY_HANDLE_FILE_INFORMATION info;
        bool known;
    } identity{handle, {}, false};
    windows_waits::run_waiting(
        [](void* context) {
            Identity& call = *static_cast<Identity*>(context);
            call.known = GetFileInformationByHandle(call.handle, &call.info) != 0;
        },
        &identity);
    const BY_HANDLE_FILE_INFORMATION& info = identity.info;
    const bool known = identity.known;
    // An input without its identity could be emptied as an output: a cancelled query
    // ends the run here.
    if (!known) take_if_cancelled(GetLastError());
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return close_and_refuse(handle, code_access_denied);
    Opened opened = take_slot(handle, true, GetFileType(handle));
    if (opened.error == 0 && known) {
        Slot& slot = slots[opened.handle];
        slot.known = true;
        slot.volume = info.dwVolumeSerialNumber;
        slot.index_high = info.nFileIndexHigh;
        slot.index_low = info.nFileIndexLow;
    }
    return opened;
}

// The exclusive create makes a new file in one call; its handle is checked all the same,
// since a name with a stream ("file:stream") makes a new stream of an existing file, a
// folder or an input, whose attributes and identity the handle reports. An existing name
// is looked at first, then opened for writing without being emptied, and emptied only
// once its handle shows the file that the query saw, and one that may be emptied.
Opened platform::create_or_empty(const char* name) {
    take_interrupt_request();
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE handle = open_blocking(name, GENERIC_WRITE, sharing, CREATE_NEW);
    if (handle != INVALID_HANDLE_VALUE) return checked_for_writing(handle, nullptr, true);
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
        return not_opened(code_of_failure(error));
    Look looked{};
    error = query(name, looked);
    // A name that went away since the create is made again; its handle is checked as a
    // new one's is.
    const bool gone = error == ERROR_FILE_NOT_FOUND;
    if (error != 0 && !gone) return not_opened(code_access_denied);
    if (!gone && looked.disk && must_keep(looked.info)) return not_opened(code_access_denied);
    handle = open_blocking(name, GENERIC_WRITE, sharing, gone ? OPEN_ALWAYS : OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) return not_opened(code_of_failure(GetLastError()));
    return checked_for_writing(handle, gone ? nullptr : &looked, false);
}

Outcome platform::read(Handle handle, uint8_t* into, uint16_t size) {
    take_interrupt_request();
    DWORD count = 0;
    const bool disk_file = handle >= standard_slots && handle < slot_count && slots[handle].used && slots[handle].disk;
    if ((disk_file && read_ahead(handle, into, size, count)) ||
        windows_waits::read_waiting(system_handle(handle), into, size, count))
        return success(static_cast<uint16_t>(count));
    DWORD error = GetLastError();
    // A pipe whose writer has gone, and the end of a file read in this way, are the end
    // of the data; a message longer than the buffer comes in pieces, each a success.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return success(0);
    if (error == ERROR_MORE_DATA) return success(static_cast<uint16_t>(count));
    return failure(code_of_failure(error));
}

Outcome platform::write(Handle handle, const uint8_t* from, uint16_t count) {
    take_interrupt_request();
    DWORD written = 0;
    if (!write_blocking(handle, from, count, written))
        return failure(code_of_write_failure(GetLastError()));
    return success(static_cast<uint16_t>(written));
}

uint16_t platform::close(Handle handle) {
    take_interrupt_request();
    HANDLE target = system_handle(handle);
    // INVALID_HANDLE_VALUE is also the process's own handle, which CloseHandle accepts.
    if (target == INVALID_HANDLE_VALUE) return code_from_error(ERROR_INVALID_HANDLE);
    if (handle >= standard_slots) slots[handle].used = false;
    if (ahead.owner == handle) ahead = ReadAhead{0, 0, 0};
    if (!windows_waits::close_waiting(target)) return code_of_write_failure(GetLastError());
    return 0;
}

bool platform::is_character_device(Handle handle) {
    take_interrupt_request();
    return GetFileType(system_handle(handle)) == FILE_TYPE_CHAR;
}

bool is_standard_handle(Handle handle) { return handle < standard_slots; }

uint16_t command_piece_count() { return 1; }

Bytes command_piece(uint16_t) {
    return Bytes{reinterpret_cast<const uint8_t*>(command_tail_bytes), command_tail_length};
}

Bytes program_path() {
    return Bytes{reinterpret_cast<const uint8_t*>(program_path_bytes), program_path_length};
}

void put_byte_unbuffered(uint8_t byte) {
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &byte, 1, &written, nullptr);
}

}  // namespace textio::sys
