/*
 * Wraps HTTP transfers in two kinds of shared object: one keeps the reply in memory and reports to
 * a delegate, the other saves it to a folder and calls a completion. Both are made by a factory
 * and send nothing until start(), whose callbacks hold a shared pointer to the object. At the end
 * each clears its task and moves its receiver out before calling it, so the receiver is told once
 * and then released. Stopping or cancelling drops the receiver first hand, and a late finish
 * reports to nobody.
 */
#include "core/online/CBURLConnection.h"

#include "core/support/CBDebugger.h"

namespace trovex {

using platform::net::HttpClient;
using platform::net::HttpError;
using platform::net::HttpResponse;
using platform::net::HttpResult;

std::shared_ptr<CBURLConnection> CBURLConnection::connectionWithRequest(
    platform::net::HttpRequest request, std::shared_ptr<CBURLConnectionDelegate> delegate) {
    CB_DEBUG("new connection CBURLConnection");
    // The constructor is private, which std::make_shared could not reach.
    std::shared_ptr<CBURLConnection> connection(new CBURLConnection(std::move(request)));
    connection->delegate_ = std::move(delegate);
    return connection;
}

CBURLConnection::~CBURLConnection() { CB_DEBUG("dealloc CBURLConnection"); }

void CBURLConnection::start() {
    CB_DEBUG("start CBURLConnection");
    // A second start during a transfer is ignored. After the end task_ is empty and the request
    // can run again, but the delegate is gone by then and has to be set anew.
    if (task_) return;
    std::weak_ptr<CBURLConnection> weak = weak_from_this();
    // The callbacks hold the wrapper until the transfer ends, as the running connection holds its delegate.
    std::shared_ptr<CBURLConnection> self = shared_from_this();
    platform::net::HttpCallbacks callbacks;
    callbacks.didReceiveResponse = [self](const HttpResponse& response) {
        CB_DEBUG("receive response");
        self->response_ = response;
        if (self->delegate_) self->delegate_->connectionDidReceiveResponse(*self, response);
    };
    callbacks.didSendData = [](int64_t sent) { CB_DEBUG("sending data " + std::to_string(sent)); };
    callbacks.didReceiveData = [self](int64_t received, int64_t expected) {
        CB_DEBUG("receive data");
        // The test also prevents a division by zero. With 512 of 2048 bytes received the fraction
        // is 0.25.
        if (expected > 0 && self->delegate_)
            self->delegate_->connectionDidUpdateProgress(*self,
                                                         static_cast<double>(received) / static_cast<double>(expected));
    };
    callbacks.didFinish = [self](HttpResult result) {
        self->responseData_ = std::move(result.body);
        // A status of 0 does not overwrite the response that didReceiveResponse may have stored
        // earlier.
        if (result.response.status != 0) self->response_ = result.response;
        CB_DEBUG(result.error ? "fail with error" : "finish");
        // Delegate and task are both cleared before the call, so the delegate can set itself again
        // and restart from inside it.
        std::shared_ptr<CBURLConnectionDelegate> delegate = std::move(self->delegate_);
        self->task_.reset();
        if (delegate) delegate->connectionDidFinishLoadingData(*self, self->responseData_, result.error);
    };
    task_ = HttpClient::start(request_, std::move(callbacks));
}

void CBURLConnection::stop() {
    CB_DEBUG("stop CBURLConnection");
    if (task_) task_->cancel();
    task_.reset();
    // A finish that still arrives finds no delegate and only stores its data.
    delegate_.reset();
}

std::shared_ptr<CBURLDownload> CBURLDownload::downloadWithRequest(platform::net::HttpRequest request,
                                                                  std::string folder, Completion completion) {
    return std::shared_ptr<CBURLDownload>(
        new CBURLDownload(std::move(request), std::move(folder), std::move(completion)));
}

void CBURLDownload::start() {
    if (task_) return;
    std::shared_ptr<CBURLDownload> self = shared_from_this();
    platform::net::HttpCallbacks callbacks;
    callbacks.didFinish = [self](HttpResult result) {
        self->task_.reset();
        std::optional<HttpError> error = result.error;
        std::optional<std::string> path;
        // An answer such as 404 is a completed transfer without a transport error; unless it is
        // turned into one here, its error page would be saved as the file.
        if (!error && (result.response.status < 200 || result.response.status > 299)) {
            error = HttpError{platform::net::kHttpErrorUnknown,
                              "The server answered with status " + std::to_string(result.response.status)};
        }
        if (!error) {
            // The reply's own address is preferred for the name, with the requested one as
            // fallback.
            std::string url = result.response.url.empty() ? self->request_.url : result.response.url;
            // Cuts the query and fragment: "covers/12.jpg?size=2#top" becomes "covers/12.jpg".
            std::string name = url.substr(0, url.find_first_of("?#"));
            path = HttpClient::saveDownload(self->folder_, name, result.body);
            // With this the completion receives either a path or an error, never both and never
            // neither.
            if (!path) error = HttpError{platform::net::kHttpErrorUnknown, "The download could not be saved"};
        }
        Completion completion = std::move(self->completion_);
        if (completion) completion(*self, path, error);
    };
    task_ = HttpClient::start(request_, std::move(callbacks));
}

void CBURLDownload::cancel() {
    if (task_) task_->cancel();
    task_.reset();
    // Releases what the completion captured and keeps it from being called later.
    completion_ = nullptr;
}

}  // namespace trovex
