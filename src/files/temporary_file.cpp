#include "files/temporary_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace vantrel {

namespace {

using system_calls::Held;

// Tries before giving up on finding a free temporary name; each name is random, so a
// clash means another writer is at work in the same folder, and a few retries suffice.
constexpr int kNameAttempts = 64;

// A temporary name keeps at most this much of the target's name when the whole would
// be too long for the file system (names of up to 255 bytes are common limits).
constexpr std::size_t kShortNameBytes = 64;

// A temporary's name longer than this may be refused for its length alone, whatever
// error the system gives (255 UTF-16 units on Windows, 255 bytes on most others).
constexpr std::size_t kLongNameBytes = 255;

struct LiveTemporaries {
    system_calls::Mutex mutex;
    std::vector<std::string> paths;
};

LiveTemporaries& Live() {
    static LiveTemporaries live;
    return live;
}

void Forget(const std::string& temporary) {
    LiveTemporaries& live = Live();
    const Held held(live.mutex);
    const auto at = std::find(live.paths.begin(), live.paths.end(), temporary);
    if (at != live.paths.end()) live.paths.erase(at);
}

// SplitMix64's step: every bit of the state stirs every bit of the answer.
std::uint64_t Mix(std::uint64_t& state) {
    std::uint64_t bits = state += 0x9E3779B97F4A7C15u;
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9u;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBu;
    return bits ^ (bits >> 31);
}

// Six letters or digits from the clock, a counter and the system's randomness: a name
// that exclusive creation then makes sure of, so a few bits mixed suffice (seeding a
// Mersenne twister fills 312 words, once per file).
std::string RandomSuffix() {
    static std::atomic<std::uint64_t> counter{0};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device device;
    std::uint64_t state =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (counter.fetch_add(1) << 48) ^ (std::uint64_t{device()} << 16);
    std::string suffix(6, '0');
    for (char& c : suffix)
        c = kDigits[Mix(state) % (sizeof kDigits - 1)];
    return suffix;
}

// shortened keeps only the name's first bytes, cut at a character boundary, for a name
// near the system's limit.
std::string TemporaryName(const std::string& target, bool shortened) {
    const std::size_t start = system_calls::NameStart(target);
    std::string name = target.substr(start);
    if (shortened && name.size() > kShortNameBytes) {
        std::size_t cut = kShortNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return target.substr(0, start) + "." + name + "." + RandomSuffix();
}

}  // namespace

std::FILE* CreateTemporary(const system_calls::Target& target, std::string& temporary) {
    bool shortened = false;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = TemporaryName(target.path, shortened);
        LiveTemporaries& live = Live();
        std::FILE* stream = nullptr;
        {
            const Held held(live.mutex);
            stream = system_calls::CreateExclusive(name);
            if (stream != nullptr) live.paths.push_back(name);
        }
        if (stream == nullptr) {
            if (errno == EEXIST) continue;
            // A name too long for the folder: said as such by most systems; Windows and
            // Wine may say "not found" or "invalid name" instead, even where the folder
            // exists. Tried once with the short name: a folder that is missing is then
            // reported as missing.
            const bool tooLong = errno == ENAMETOOLONG ||
                                 ((errno == ENOENT || errno == EINVAL) &&
                                  name.size() - system_calls::NameStart(name) > kLongNameBytes);
            if (tooLong && !shortened) {
                shortened = true;
                continue;
            }
            return nullptr;
        }
        const int error = target.exists ? system_calls::TakeOverOwnerAndMode(stream, target) : 0;
        if (error != 0) {
            std::fclose(stream);
            RemoveTemporary(name);
            errno = error;
            return nullptr;
        }
        temporary = name;
        return stream;
    }
    errno = EEXIST;
    return nullptr;
}

void RemoveTemporary(const std::string& temporary) {
    const int saved = errno;
    // A temporary that cannot be removed (its folder gone, say) is left; nothing better
    // can be done with it, and the failure that led here is the one to report.
    (void)system_calls::RemoveFile(temporary);
    Forget(temporary);
    errno = saved;
}

int RenameTemporary(const std::string& temporary, const std::string& target,
                    Durability durability) {
    LiveTemporaries& live = Live();
    int error = 0;
    {
        // Under the lock, so that a signal's removal never races a rename: a temporary is
        // either removed or the target, never a target removed as a temporary.
        const Held held(live.mutex);
        error = system_calls::Rename(temporary, target, durability);
        if (error == 0) {
            const auto at = std::find(live.paths.begin(), live.paths.end(), temporary);
            if (at != live.paths.end()) live.paths.erase(at);
        }
    }
    if (error != 0) RemoveTemporary(temporary);
    return error;
}

void RemoveTemporariesAndHold() {
    LiveTemporaries& live = Live();
    live.mutex.lock();  // never unlocked: no temporary is made or renamed after this
    for (const std::string& path : live.paths)
        (void)system_calls::RemoveFile(path);
}

}  // namespace vantrel
