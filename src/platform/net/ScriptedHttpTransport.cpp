/*
 * Answers HTTP requests from a prepared script instead of the network. Each request is recorded
 * and takes the oldest queued reply, or the default once the queue is empty. Asynchronous replies
 * reach their callbacks through the main queue, unless they are held, in which case they wait for
 * release(); synchronous ones are returned directly. The mutex guards the script, the default, the
 * record and the held deliveries.
 */
#include "platform/net/ScriptedHttpTransport.h"

#include "platform/MainQueue.h"

namespace trovex::platform::net {

ScriptedHttpTransport::Reply ScriptedHttpTransport::text(int64_t status, std::string_view body) {
    Reply reply;
    reply.status = status;
    reply.body.assign(body.begin(), body.end());
    return reply;
}

void ScriptedHttpTransport::enqueue(Reply reply) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(reply));
}

void ScriptedHttpTransport::setDefaultReply(Reply reply) {
    std::lock_guard lock(mutex_);
    default_ = std::move(reply);
}

std::vector<HttpRequest> ScriptedHttpTransport::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// The default is copied and so can answer repeatedly, while a scripted reply is moved out and used
// once.
ScriptedHttpTransport::Reply ScriptedHttpTransport::next(const HttpRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    Reply reply = default_;
    if (!script_.empty()) {
        reply = std::move(script_.front());
        script_.pop_front();
    }
    // With maxBodyBytes 4, a 10-byte body is cut to 4 bytes and gains the error; a body of exactly
    // 4 passes. An error already scripted is kept, and its body is left whole.
    if (reply.body.size() > request.maxBodyBytes && !reply.error) {
        // As the real transport: the bytes up to the bound, then the error.
        reply.body.resize(request.maxBodyBytes);
        reply.error = HttpError{kHttpErrorResponseTooLarge, "The reply is larger than expected."};
    }
    return reply;
}

void ScriptedHttpTransport::deliver(const std::shared_ptr<HttpTask>& task, HttpCallbacks callbacks, Reply reply) {
    HttpResponse response;
    // An error without body bytes stands for a transfer that got no response, so status 0 also
    // suppresses didReceiveResponse below.
    response.status = reply.error && reply.body.empty() ? 0 : reply.status;
    response.expectedContentLength = reply.announceLength ? static_cast<int64_t>(reply.body.size()) : -1;
    MainQueue::async([task, callbacks, response, reply] {
        if (task->isCancelled()) return;
        if (response.status != 0 && callbacks.didReceiveResponse) callbacks.didReceiveResponse(response);
        // Checked again before each callback, because the one before may have cancelled the task.
        if (task->isCancelled()) return;
        if (!reply.body.empty() && callbacks.didReceiveData)
            callbacks.didReceiveData(static_cast<int64_t>(reply.body.size()), response.expectedContentLength);
        if (task->isCancelled()) return;
        if (callbacks.didFinish) callbacks.didFinish(HttpResult{response, reply.body, reply.error});
    });
}

std::shared_ptr<HttpTask> ScriptedHttpTransport::start(HttpRequest request, HttpCallbacks callbacks) {
    auto task = std::make_shared<HttpTask>();
    Reply reply = next(request);
    if (reply.hold) {
        // next() has already released the mutex, so it can be taken again here.
        std::lock_guard lock(mutex_);
        held_.push_back([this, task, callbacks, reply] { deliver(task, callbacks, reply); });
    } else {
        deliver(task, std::move(callbacks), std::move(reply));
    }
    return task;
}

void ScriptedHttpTransport::release() {
    std::vector<std::function<void()>> held;
    {
        std::lock_guard lock(mutex_);
        // Taking the whole list under the lock and running it afterwards keeps the mutex free
        // during delivery; replies held meanwhile wait for the next release().
        held.swap(held_);
    }
    for (auto& fn : held) fn();
}

HttpResult ScriptedHttpTransport::sendSynchronously(const HttpRequest& request) {
    Reply reply = next(request);
    HttpResponse response;
    response.status = reply.status;
    response.expectedContentLength = reply.announceLength ? static_cast<int64_t>(reply.body.size()) : -1;
    return HttpResult{response, reply.body, reply.error};
}

}  // namespace trovex::platform::net
