/*
 * Runs the minisign command to make a key pair and to sign files with it. Signing passes the
 * secret key's path from the pair back to the command, so that file must stay in place between the
 * two calls.
 */
#include "support/minisign_cli.hpp"

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::testing {

std::optional<MinisignKeyPair> make_minisign_keys(const std::filesystem::path& folder) {
    if (!program_available("minisign")) {
        return std::nullopt;
    }
    std::filesystem::create_directories(folder);
    MinisignKeyPair keys{folder / "minisign.pub", folder / "minisign.key", {}};
    // Without a password (-W) the command has nothing to prompt for, and -f lets it replace keys
    // already in the folder.
    const ProgramOutput made = run_program(
        {"minisign", "-G", "-f", "-W", "-p", keys.public_file.string(), "-s", keys.secret_file.string()});
    if (made.exit_code != 0) {
        return std::nullopt;
    }
    keys.public_text = read_file(keys.public_file);
    return keys;
}

std::optional<std::string> minisign_sign(const MinisignKeyPair& keys, const std::filesystem::path& file,
                                         bool legacy, const std::string& trusted_comment) {
    const std::filesystem::path signature = file.string() + ".minisig";
    std::vector<std::string> argv = {
        "minisign",      "-S", "-s",         keys.secret_file.string(), "-x", signature.string(), "-t",
        trusted_comment, "-m", file.string()};
    if (legacy) {
        // The option goes in right behind -S, giving "minisign -S -l -s ...".
        argv.insert(argv.begin() + 2, "-l");
    }
    if (run_program(argv).exit_code != 0) {
        return std::nullopt;
    }
    return read_file(signature);
}

}  // namespace quorvale::testing
