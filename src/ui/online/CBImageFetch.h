#pragma once

#include <QImage>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/image/Image.h"

namespace trovex::platform::net {
class HttpTask;
}

// The on-line windows' pictures: thumbnails and full images fetched through the client as they come.
namespace trovex::ui::CBImageFetch {

QImage toQImage(const platform::Image& image);

// Images come only over http(s) or from a local file.
bool isWebAddress(const std::string& address);

// Fetches and decodes the image at url; done hears nullopt for a failure or bytes that are no image. Keep the
// task while the answer is wanted.
std::shared_ptr<platform::net::HttpTask> fetch(const std::string& url,
                                               std::function<void(std::optional<platform::Image>)> done);

}  // namespace trovex::ui::CBImageFetch
