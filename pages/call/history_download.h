#pragma once
// Downloads the modem's three call lists ("MC", "RC", "LD") into the call
// history folders: first the count of each list, then every location from 1
// to that count, one read at a time. A list the modem refuses to count is a
// list it does not keep: it is left out and the others are read.

#include <array>
#include <memory>

class FolderStore;
class PhoneBookItem;

class HistoryDownloadHost {
public:
    virtual ~HistoryDownloadHost() = default;
    // Asks for the used count of a list (kind 0-2); the agent's result.
    virtual int CountStorage(int kind) = 0;
    // Reads one location of a list; the agent's result.
    virtual int ReadRecord(int kind, int index) = 0;
    // The progress bar: position of count in the list being read.
    virtual void Progress(int kind, int position, int count) = 0;
    // The modem would not count a list (it keeps none of that kind): the
    // download goes on with the others.
    virtual void ListRefused(int kind, int code) = 0;
    // The download ended (done, stopped or failed).
    virtual void Finished() = 0;
};

class HistoryDownload {
public:
    HistoryDownload(HistoryDownloadHost& host, std::array<FolderStore*, 3> folders)
        : m_host(host), m_folders(folders) {}

    // Asks for the first count; false when the agent refused.
    bool Start();
    void OnCountReply(int kind, int code, int count);
    // The reply of a read: read is false for an empty location or a failed read.
    void OnReadReply(bool read, const PhoneBookItem& item);
    // The running read ends the download.
    void Cancel() { m_stop = true; }

    // The used count of a list, the limit of what is shown.
    int Limit(int kind) const { return m_counts.at(static_cast<size_t>(kind)); }
    bool Running() const { return m_running; }
    // Every list answered its count (with a count or a refusal).
    bool Counted() const { return m_counted; }
    // Whether the modem refused to count a list.
    bool Refused(int kind) const { return m_refused.at(static_cast<size_t>(kind)); }

private:
    // Reads the first list from kind on that the modem keeps; false when none is left.
    bool StartList(int kind);
    void Read();
    void Step(bool read, const PhoneBookItem* item);
    void Done();

    HistoryDownloadHost& m_host;
    std::array<FolderStore*, 3> m_folders;
    std::array<int, 3> m_counts{};
    std::array<bool, 3> m_refused{};
    bool m_counted = false;
    int m_kind = 0;
    int m_index = 1;
    int m_progress = 0;
    bool m_stop = false;
    bool m_running = false;
};
