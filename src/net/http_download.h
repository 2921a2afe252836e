#pragma once
// HttpDownLoad: one file over HTTP or HTTPS on a worker thread, appended to
// whatever part of the file is already on disk, so that a stopped or failed
// download resumes where it stopped (a new object with the same URL and
// path fetches only the rest).
//
// The worker (libcurl, on its own thread):
//   1. creates the file's folder and opens the file keeping its content;
//      offset = its length;
//   2. total = totalLeng, or, when that is 0, the content length of a HEAD
//      response;
//   3. offset >= total: progress 1, done, no request;
//   4. GET with "Range: bytes=<offset>-"; every body chunk is written at
//      once, then progress, m_nDownLoadBytes and the progress callback
//      follow; a stop request is seen after each read;
//   5. isDone when progress is exactly 1.0f, then isStop.
// Faults handled on the way:
//   - a 200 answer to a range request carries the whole file: the file is
//     started over from byte 0 (appending would corrupt it);
//   - a 206 must continue the file (Content-Range starts at offset) and be
//     of a file of the total's size; a 200's length must be the total; a
//     body never goes past the total (its bytes are taken back off); each
//     of these is a failure, never isDone with wrong bytes;
//   - the validator of the bytes on disk (strong ETag, else Last-Modified)
//     is kept in savePath + kValidatorSuffix and sent as If-Range, so a file
//     changed on the server comes back whole and restarts from zero;
//   - a response that ends before the file does is a failure (the script
//     would otherwise wait for isDone forever); an empty remote file
//     (length 0) is complete;
//   - a length query without a length (-1), or a negative total: the body is
//     read to the end of the stream and the file is complete when the stream
//     ends normally;
//   - a failure outside the transfer (folder, file, length query, writing)
//     ends the worker like an HTTP failure: logged, error callback, isStop.
// A failure logs "下载失败" followed by curl's status name and calls the
// error callback.
//
// DownLoad does not create the worker thread itself: the launcher thread of
// BackgroundThreads does (thread creation is too slow for a main thread
// that starts many downloads in a frame).
//
// Threads: the owner (the main thread) starts, clears, destroys and polls;
// a callback running on the worker must not call Clear or Destroy. Progress,
// isDone, isStop and m_nDownLoadBytes are atomics written by the worker.
// Callbacks run on the worker, or, with SetDeliverOnMainThread(true), on
// the main thread at the next dispatcher drain. Clear removes both
// callbacks before the worker is told to stop: no callback runs after it,
// not even one already queued for the main thread. The worker keeps only a
// share of the object's state, so destroying the object while it runs is
// safe (the worker is stopped and reaped).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace gs {

class DownloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HttpDownLoad {
public:
    using ProgressCallBack = std::function<void(int32_t bytes)>;
    using ErrorCallBack = std::function<void()>;

    // The transfer buffer: allocated once per download, reused for every read.
    static constexpr size_t kBufferSize = 10240000;
    // Used when timeOut / readWriteTimeOut are 0 or less.
    static constexpr int32_t kDefaultResponseTimeoutMs = 100000;
    static constexpr int32_t kDefaultReadTimeoutMs = 300000;

    HttpDownLoad();
    // Clears the object; a running worker is told to stop and is joined later
    // (at the latest when the process ends), never here.
    ~HttpDownLoad();
    HttpDownLoad(const HttpDownLoad&) = delete;
    HttpDownLoad& operator=(const HttpDownLoad&) = delete;

    // Starts the worker. An object downloads once: a second call throws
    // DownloadError ("DownLoad: ...").
    void DownLoad(const std::string& url, const std::string& savePath, int64_t total, int32_t time,
                  int32_t readWriteTime);

    void SetDownloadProgressCallBack(ProgressCallBack progressCallBack);
    void SetDownloadExceptionCallBack(ErrorCallBack downloadError);

    // isDone false, isStop true, URL and path empty, callbacks removed; then
    // the worker is told to end (not waited for). The partial file stays.
    void Clear();
    // Clear, then waits until the worker has ended.
    void Destroy();

    // Callbacks go through the main-thread dispatcher (for callbacks into Lua).
    void SetDeliverOnMainThread(bool onMainThread);

    // Called once on the worker thread when it ends (done, failed, stopped),
    // after isDone and isStop have their final values; at once, on the
    // calling thread, when the worker has already ended. Kept by Clear.
    void SetEndHandler(std::function<void()> onEnd);

    // The validator file beside a partly downloaded file: savePath + this.
    static constexpr const char* kValidatorSuffix = ".validator";

    float progress() const;
    bool isDone() const;
    bool isStop() const;
    int32_t m_nDownLoadBytes() const;
    void SetDownLoadBytes(int32_t bytes);
    const std::string& url() const { return m_url; }
    const std::string& savePath() const { return m_strSavePath; }
    int64_t totalLeng() const { return m_totalLeng; }
    int32_t timeOut() const { return m_timeOut; }
    int32_t readWriteTimeOut() const { return m_readWriteTimeOut; }

    // Certificate authorities for HTTPS: a PEM file, or empty for the
    // system's store (the default). Read when a worker starts.
    static void SetCertificateAuthorityFile(const std::string& pemFile);

    // The state the worker shares (http_download.cpp).
    struct Shared;

private:
    // The record and replay seam (net_seam.h): what the game reads, and the
    // file being complete.
    double Seen(int what, double value) const;
    void Settled() const;
    std::shared_ptr<Shared> m_shared;
    bool m_started = false;
    std::string m_url;
    std::string m_strSavePath;
    int64_t m_totalLeng = 0;
    int32_t m_timeOut = 0;
    int32_t m_readWriteTimeOut = 0;
};

// Name of a libcurl status ("CURLE_OPERATION_TIMEDOUT"); "CURLE_<n>" for
// codes without a name here.
std::string CurlStatusName(int code);

}  // namespace gs
