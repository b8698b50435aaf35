#ifndef QV_OFXS_MESSAGE_H
#define QV_OFXS_MESSAGE_H

// Message kinds and replies of the host's message suite.

#include "ofxsCore.h"

namespace OFX {
namespace Message {

enum MessageReplyEnum { eMessageReplyOK, eMessageReplyYes, eMessageReplyNo, eMessageReplyFailed };

enum MessageTypeEnum {
  eMessageFatal,
  eMessageError,
  eMessageMessage,
  eMessageWarning,
  eMessageLog,
  eMessageQuestion
};

}  // namespace Message
}  // namespace OFX

#endif
