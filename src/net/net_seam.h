#pragma once
// The record and replay seam of the network: what the game gets from the
// game-server connection (CClientSocket) and from downloads (HttpDownLoad)
// passes through it when one is set. A recorder lets every call go through
// to the network (`direct`) and keeps what came back; a replayer answers
// from a recording and never touches the network. With no seam set (every
// run but --record and --replay) nothing changes: one null check per call.
//
// Main thread, except DownloadCallback (the thread the callback runs on).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "net/socket_event.h"

namespace gs {

class NetSeam {
public:
    virtual ~NetSeam() = default;

    static NetSeam* Current();
    static void Set(NetSeam* seam);  // nullptr: none

    // --- game-server connection
    virtual bool Connect(const std::string& ip, const std::string& port, const std::function<bool()>& direct) = 0;
    virtual std::optional<CSocketEvent> TakeEvent(const std::function<std::optional<CSocketEvent>()>& direct) = 0;
    virtual bool Send(int16_t id, const uint8_t* body, size_t size, const std::function<bool()>& direct) = 0;
    virtual void Close(const std::function<void()>& direct) = 0;

    // --- downloads
    enum class DownloadValue { Progress = 0, Done = 1, Stop = 2, Bytes = 3 };
    enum class DownloadCall { Progress = 0, Error = 1 };
    // A download starts. Returns its id. A replayer sets `standIn`: no
    // worker runs, the bytes the recorded download wrote are put into the
    // file, and the recorded callbacks are raised through `deliver` at
    // their frames.
    virtual uint64_t DownloadStart(const std::string& url, const std::string& path, int64_t total, bool& standIn,
                                   std::function<void(DownloadCall call, int32_t value)> deliver) = 0;
    // What the game reads of a download: a recorder keeps `direct`, a
    // replayer returns what the recording read at the same point.
    virtual double DownloadRead(uint64_t id, DownloadValue what, double direct) = 0;
    // A callback is about to run (recorder; any thread).
    virtual void DownloadCallback(uint64_t id, DownloadCall call, int32_t value) = 0;
    // A callback for the main thread (any thread): true when the seam runs
    // `run` itself, on the main thread, between frames, so that it comes at
    // the same point on replay; false: the dispatcher delivers it.
    virtual bool DownloadPost(uint64_t id, std::function<void()> run) = 0;
    // The game cleared or destroyed the download, or saw it end: the file
    // holds what the download wrote.
    virtual void DownloadSettled(uint64_t id) = 0;
};

}  // namespace gs
