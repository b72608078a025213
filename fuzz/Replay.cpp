// Replays a seed corpus without libFuzzer: every regular file of the folders given is passed,
// in name order, to the target's LLVMFuzzerTestOneInput. A crash, a sanitizer report or an
// escaping exception fails the run; an empty or missing folder fails it too, so that a corpus
// that went astray is not a silent pass.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

int main(int argc, char **argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " <corpus folder>...\n";
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        std::vector<std::filesystem::path> files;
        for (const auto &entry : std::filesystem::directory_iterator(argv[i], error))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        if (error || files.empty()) {
            std::cerr << argv[i] << ": no corpus file" << (error ? " (" + error.message() + ")" : "") << '\n';
            return 1;
        }
        std::sort(files.begin(), files.end());
        for (const auto &file : files) {
            std::ifstream in(file, std::ios::binary);
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
            if (!in.good() && !in.eof()) {
                std::cerr << file << ": unreadable\n";
                return 1;
            }
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
        }
        std::cout << argv[i] << ": " << files.size() << " file(s) replayed\n";
    }
    return 0;
}
