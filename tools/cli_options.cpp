/*
 * Turns argv into a CliOptions in one pass: ParseCliOptions walks the arguments, finds each option
 * in the kOptions table by its short or long name and lets that entry's apply set the field, then
 * CheckCombination judges the finished set. Operands, a lone "-", an empty argument and everything
 * after "--" go to files in order. The first error stops the parse with one line in error, and
 * options applied before it stay set.
 */
#include "cli_options.h"

#include <charconv>
#include <string_view>
#include <system_error>

namespace vantrel {

namespace {

// Nothing options refuse "=value"; Value options take the rest of the argument or the next one.
enum class Takes { Nothing, Value };

// One row of the option table; the flag lambdas return the true they assign, so only SetJobs can
// fail.
struct OptionSpec {
    char shortName;  // '\0': long name only
    const char* longName;
    Takes takes;
    // Applies the option; false with error set when its value is not acceptable.
    bool (*apply)(CliOptions& options, std::string_view value, std::string& error);
};

// from_chars must use the whole text and give a count above zero: "4" sets 4, while "4x", "", "0",
// "-1" and a number too large for unsigned are refused with one message.
bool SetJobs(CliOptions& options, std::string_view value, std::string& error) {
    unsigned jobs = 0;
    const auto [end, status] = std::from_chars(value.data(), value.data() + value.size(), jobs);
    if (status != std::errc() || end != value.data() + value.size() || jobs == 0) {
        error = "-j needs a whole number of files from 1 up, not '" + std::string(value) + "'";
        return false;
    }
    options.jobs = jobs;
    return true;
}

// Short names and long names are each unique here, so the order of the rows does not change which
// one a lookup finds.
constexpr OptionSpec kOptions[] = {
    {'h', "help", Takes::Nothing,
     [](CliOptions& o, std::string_view, std::string&) { return o.help = true; }},
    {'\0', "version", Takes::Nothing,
     [](CliOptions& o, std::string_view, std::string&) { return o.version = true; }},
    {'\0', "info", Takes::Nothing,
     [](CliOptions& o, std::string_view, std::string&) { return o.info = true; }},
    {'\0', "strict", Takes::Nothing,
     [](CliOptions& o, std::string_view, std::string&) { return o.strict = true; }},
    {'v', "verbose", Takes::Nothing,
     [](CliOptions& o, std::string_view, std::string&) { return o.verbose = true; }},
    {'i', "in-place", Takes::Nothing,
     [](CliOptions& o, std::string_view, std::string&) { return o.inPlace = true; }},
    {'o', "output-dir", Takes::Value,
     [](CliOptions& o, std::string_view value, std::string&) {
         o.outputDir = value;
         return o.hasOutputDir = true;
     }},
    {'j', "jobs", Takes::Value, SetJobs},
    {'\0', "no-sync", Takes::Nothing,
     [](CliOptions& o, std::string_view, std::string&) { return o.noSync = true; }},
};

// The '\0' rows never match, as an argument from argv holds no NUL character.
const OptionSpec* FindShort(char name) {
    for (const OptionSpec& spec : kOptions) {
        if (spec.shortName == name) return &spec;
    }
    return nullptr;
}

const OptionSpec* FindLong(std::string_view name) {
    for (const OptionSpec& spec : kOptions) {
        if (name == spec.longName) return &spec;
    }
    return nullptr;
}

// The short form when the option has one ("-j"), else "--" and the long name.
std::string NameOf(const OptionSpec& spec) {
    return spec.shortName != '\0' ? std::string{'-', spec.shortName}
                                  : "--" + std::string(spec.longName);
}

// The checks that need every option seen.
bool CheckCombination(const CliOptions& options, std::string& error) {
    // Help and version skip every other check, so "--help -i" still succeeds.
    if (options.help || options.version) return true;
    // A chain of else-ifs: only the first problem found is reported, so the order of the branches
    // decides the message.
    if (options.inPlace && options.hasOutputDir) {
        error = "-i and -o cannot be used together";
    } else if (options.info &&
               (options.inPlace || options.hasOutputDir || options.verbose || options.noSync)) {
        error = "--info cannot be used with -v, -o, -i or --no-sync";
    } else if (options.info && options.files.empty()) {
        error = "--info needs at least one file";
    } else if ((options.inPlace || options.hasOutputDir) && options.files.empty()) {
        error = "no input files";
    } else if (options.inPlace || options.hasOutputDir) {
        for (const std::string& file : options.files) {
            if (file == "-") error = "standard input (-) cannot be used with -o or -i";
        }
    } else if (!options.info && options.files.size() < 2) {
        error = options.files.empty() ? "missing input and output files" : "missing output file";
    } else if (!options.info && options.files.size() > 2) {
        error = "one input and one output expected; for many files use -o DIR or -i";
    }
    return error.empty();
}

}  // namespace

bool ParseCliOptions(int argc, char** argv, CliOptions& options, std::string& error) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // "-" names a standard stream, so it is an operand; after "--" even "-x" is one.
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            options.files.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg.starts_with("--")) {  // --name or --name=value
            const std::size_t equals = arg.find('=');
            // The name runs from after "--" up to the first '=': "--jobs=4" gives equals 6, name
            // "jobs" and, further on, value "4"; "--=x" gives an empty name, which is unknown.
            const std::string_view name = arg.substr(2, equals == arg.npos ? arg.npos : equals - 2);
            const OptionSpec* spec = FindLong(name);
            if (spec == nullptr) {
                error = "unknown option '--" + std::string(name) + "'";
                return false;
            }
            std::string_view value;
            if (spec->takes == Takes::Value) {
                if (equals != arg.npos) {
                    value = arg.substr(equals + 1);
                } else if (i + 1 < argc) {
                    // i moves past the value so it is not parsed again; "--output-dir -x" takes
                    // "-x" as the directory.
                    value = argv[++i];
                } else {
                    error = "option --" + std::string(name) + " needs a value";
                    return false;
                }
            } else if (equals != arg.npos) {
                error = "option --" + std::string(name) + " takes no value";
                return false;
            }
            if (!spec->apply(options, value, error)) return false;
            continue;
        }
        // A cluster of short options, as in -vi; one that takes a value takes the rest
        // of the argument (-j4) or the next one (-j 4).
        for (std::size_t at = 1; at < arg.size(); ++at) {
            // "-vi" sets verbose and in-place; "-vj4" sets verbose and then jobs 4; "-jv" hands
            // "v" to SetJobs, which refuses it.
            const OptionSpec* spec = FindShort(arg[at]);
            if (spec == nullptr) {
                error = "unknown option '-" + std::string(1, arg[at]) + "'";
                return false;
            }
            std::string_view value;
            if (spec->takes == Takes::Value) {
                if (at + 1 < arg.size()) {
                    value = arg.substr(at + 1);
                } else if (i + 1 < argc) {
                    value = argv[++i];
                } else {
                    error = "option " + NameOf(*spec) + " needs a value";
                    return false;
                }
                // The value used up the rest of the argument, so the cluster loop ends here.
                at = arg.size();
            }
            if (!spec->apply(options, value, error)) return false;
        }
    }
    return CheckCombination(options, error);
}

}  // namespace vantrel
