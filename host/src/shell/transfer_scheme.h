// The file transfers' part of the lumatrope:// scheme: a read token's bytes answer GET pieces, a write
// token takes its bytes in PUT pieces, each piece naming its offset. Requests come and are answered on the
// main thread; the bytes are read and written on the blocking pool, so a large file never holds the window.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "blocking_pool.h"
#include "services/transfer.h"

namespace lumatrope {

class TransferScheme {
 public:
  // `windowOf`: the label of the window whose web view this is, when the view shows the program's own
  // page; nothing otherwise. `runOnMain` queues work for the main thread from any thread.
  TransferScheme(Transfers& transfers, BlockingPool& pool, std::function<void(std::function<void()>)> runOnMain,
                 std::function<std::optional<std::string>(WebKitWebView*)> windowOf);

  // Main thread. True when the request is a transfer's; it is then answered, now or later.
  bool serve(WebKitURISchemeRequest* request);

 private:
  void read(WebKitURISchemeRequest* request, const std::string& token, const std::string& label);
  void write(WebKitURISchemeRequest* request, const std::string& token, const std::string& label);

  Transfers& transfers_;
  BlockingPool& pool_;
  std::function<void(std::function<void()>)> runOnMain_;
  std::function<std::optional<std::string>(WebKitWebView*)> windowOf_;
};

// Pool thread: reads the piece at `offset` of a read begun there with Transfers::beginRead into `bytes`;
// ends the piece, and the token with its last piece or a failure. Answers the failure text, if any.
std::optional<std::string> sendPiece(Transfers& transfers, const std::string& token, ReadTransfer& read,
                                     std::uint64_t offset, std::string& bytes);

// Pool thread: takes one piece of a write begun with Transfers::beginWrite from `body` (null: an empty
// piece) and, with the last byte, finishes the write; ends the piece, and the token when the write is done or
// failed. Answers the failure text, if any.
std::optional<std::string> receivePiece(Transfers& transfers, const std::string& token, WriteTransfer& write,
                                        GInputStream* body);

// The byte offset a piece's address names ("…?offset=4194304"), or nothing.
std::optional<std::uint64_t> pieceOffset(std::string_view uri);

}  // namespace lumatrope
