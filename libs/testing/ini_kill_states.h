#pragma once
// What a kill can leave of a save of settings files on the disk: the files
// as they stood before it, just before and just after each replace of a file
// through the ini layer, and after it. Each state holds the files named at
// the start (nullopt: no such file). Restore puts a state back on the disk,
// for the next start to load.

#include "platform/ini.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class IniKillStates {
public:
    using Files = std::map<std::string, std::optional<std::string>>;
    explicit IniKillStates(std::vector<std::string> paths) : paths_(std::move(paths)) {
        states_.push_back(Now());
        twl::IniFileIo io;
        io.rename = [this](const char* from, const char* to) {
            states_.push_back(Now());
            const int rc = ::rename(from, to);
            ++replaces_[to];
            states_.push_back(Now());
            return rc;
        };
        twl::SetIniFileIoForTests(io);
    }
    ~IniKillStates() { twl::SetIniFileIoForTests({}); }
    IniKillStates(const IniKillStates&) = delete;
    IniKillStates& operator=(const IniKillStates&) = delete;

    // Every state, the one after the save last.
    std::vector<Files> Finish() {
        twl::SetIniFileIoForTests({});
        states_.push_back(Now());
        return states_;
    }
    // How many times the file was replaced.
    int Replaces(const std::string& path) const {
        const auto it = replaces_.find(path);
        return it == replaces_.end() ? 0 : it->second;
    }
    // Puts a state on the disk, each file the user's alone.
    static void Restore(const Files& files) {
        for (const auto& [path, text] : files) {
            std::filesystem::remove(path);
            if (!text)
                continue;
            std::ofstream(path, std::ios::binary) << *text;
            ::chmod(path.c_str(), 0600);
        }
    }

private:
    Files Now() const {
        Files files;
        for (const std::string& path : paths_) {
            std::ifstream in(path, std::ios::binary);
            files[path] = in ? std::optional(std::string(std::istreambuf_iterator<char>(in), {})) : std::nullopt;
        }
        return files;
    }
    std::vector<std::string> paths_;
    std::vector<Files> states_;
    std::map<std::string, int> replaces_;
};
