#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"
#include "platform/net/HttpClient.h"

namespace trovex {

class CBURLConnection;

// Hears how one request ends. Every call comes on the main thread.
class CBURLConnectionDelegate {
public:
    virtual ~CBURLConnectionDelegate() = default;
    // The reply bytes (possibly empty or partial) and the error, if any.
    virtual void connectionDidFinishLoadingData(CBURLConnection& connection, const std::vector<uint8_t>& data,
                                                const std::optional<platform::net::HttpError>& error) = 0;
    // Bytes received over the announced length; only when the reply announces one.
    virtual void connectionDidUpdateProgress(CBURLConnection& connection, double fraction) {}
    virtual void connectionDidReceiveResponse(CBURLConnection& connection,
                                              const platform::net::HttpResponse& response) {}
};

// One request to the on-line services, its reply collected in memory and handed over whole. The wrapper
// keeps itself and its delegate alive while the request runs; after stop() the delegate hears nothing.
class CBURLConnection : public std::enable_shared_from_this<CBURLConnection> {
public:
    static std::shared_ptr<CBURLConnection> connectionWithRequest(platform::net::HttpRequest request,
                                                                  std::shared_ptr<CBURLConnectionDelegate> delegate);
    ~CBURLConnection();

    void start();
    void stop();
    void set_delegate(std::shared_ptr<CBURLConnectionDelegate> delegate) { delegate_ = std::move(delegate); }

    const platform::net::HttpRequest& request() const { return request_; }
    const std::optional<platform::net::HttpResponse>& response() const { return response_; }
    const std::vector<uint8_t>& responseData() const { return responseData_; }

private:
    explicit CBURLConnection(platform::net::HttpRequest request) : request_(std::move(request)) {}

    platform::net::HttpRequest request_;
    std::shared_ptr<platform::net::HttpTask> task_;
    std::vector<uint8_t> responseData_;
    std::optional<platform::net::HttpResponse> response_;
    std::shared_ptr<CBURLConnectionDelegate> delegate_;
};

// A file download that carries the caller's own values (the image kind, the result it is for) to its end.
// The file is saved in the folder under the reply's name made safe and unique; nothing is ever replaced.
class CBURLDownload : public std::enable_shared_from_this<CBURLDownload> {
public:
    using Completion = std::function<void(CBURLDownload& download, std::optional<std::string> path,
                                          const std::optional<platform::net::HttpError>& error)>;
    static std::shared_ptr<CBURLDownload> downloadWithRequest(platform::net::HttpRequest request, std::string folder,
                                                              Completion completion);
    void start();
    void cancel();
    platform::Value::Dictionary& metaData() { return metaData_; }

private:
    CBURLDownload(platform::net::HttpRequest request, std::string folder, Completion completion)
        : request_(std::move(request)), folder_(std::move(folder)), completion_(std::move(completion)) {}

    platform::net::HttpRequest request_;
    std::string folder_;
    Completion completion_;
    std::shared_ptr<platform::net::HttpTask> task_;
    platform::Value::Dictionary metaData_;
};

}  // namespace trovex
