// A temporary folder that tests write into and that is removed afterwards.
#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace kovalo::test {

// Owns one folder under the system's temporary path for as long as the object lives.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("kovalo-test-" + std::to_string(rd()));
            // False means a folder of that name already exists, so the loop draws another number;
            // a real failure throws instead of looping.
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace kovalo::test
