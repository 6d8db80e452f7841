// The nine message tables of the car and race data, the menus and the race display, with
// their default texts (the Japanese ones in EUC-JP, as the console text holds them).
#pragma once

#include "game/database/message_text.h"

namespace KZQXMSGSETTING {
constexpr int kCount = 5;
class Message : public KZQXRealTimeText {
public:
    Message();
    ~Message() override;

private:
    const char* texts_[kCount];
};
extern Message message;
}  // namespace KZQXMSGSETTING

namespace KZQXMSGPRIZE_RT_MSG {
constexpr int kCount = 1;
class Message : public KZQXRealTimeText {
public:
    Message();
    ~Message() override;

private:
    const char* texts_[kCount];
};
extern Message message;
}  // namespace KZQXMSGPRIZE_RT_MSG

namespace KZQXMSGMEMORYCARDTEXT {
constexpr int kCount = 15;
class Message : public KZQXRealTimeText {
public:
    Message();
    ~Message() override;

private:
    const char* texts_[kCount];
};
extern Message message;
}  // namespace KZQXMSGMEMORYCARDTEXT

namespace KZQXMSGSHORTMENU {
constexpr int kCount = 6;
class Message : public KZQXRealTimeText {
public:
    Message();
    ~Message() override;

private:
    const char* texts_[kCount];
};
extern Message message;
}  // namespace KZQXMSGSHORTMENU

namespace KZQXMSGRACEDISPLAY {
constexpr int kCount = 56;
class Message : public KZQXRealTimeText {
public:
    Message();
    ~Message() override;

private:
    const char* texts_[kCount];
};
extern Message message;
}  // namespace KZQXMSGRACEDISPLAY

namespace KZQXMSGRACEMSG {
constexpr int kCount = 1;
class Message : public KZQXRealTimeText {
public:
    Message();
    ~Message() override;

private:
    const char* texts_[kCount];
};
extern Message message;
}  // namespace KZQXMSGRACEMSG

namespace KZQXMSGRACEMENUTEXT {
constexpr int kCount = 6;
class Message : public KZQXRealTimeText {
public:
    Message();
    ~Message() override;

private:
    const char* texts_[kCount];
};
extern Message message;
}  // namespace KZQXMSGRACEMENUTEXT

namespace KZQXMSGDATABASEPARTS {
constexpr int kCount = 80;
class Message : public KZQXRealTimeText {
public:
    Message();
    ~Message() override;

private:
    const char* texts_[kCount];
};
extern Message message;
}  // namespace KZQXMSGDATABASEPARTS

namespace KZQXMSGDATABASERACECATEGORY {
constexpr int kCount = 14;
class Message : public KZQXRealTimeText {
public:
    Message();
    ~Message() override;

private:
    const char* texts_[kCount];
};
extern Message message;
}  // namespace KZQXMSGDATABASERACECATEGORY
