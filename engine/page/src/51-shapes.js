    /* ------------------------------------------------------------------ serialisers */

    /*
     * Plain objects in the shapes of the engine's response classes (field names as the engine
     * binds them). Only what the models hold is filled; the rest keeps the class's default.
     */
    var Shapes = {
        number: function (v) {
            var n = Number(v);
            return isFinite(n) ? n : 0;
        },
        bool: function (v) {
            return !!v;
        },
        text: function (v) {
            return v === undefined || v === null ? "" : String(v);
        },
        list: function (v) {
            if (!v) return [];
            if (Array.isArray(v)) return v.map(String);
            if (typeof v.getModelsArray === "function") return v.getModelsArray().map(String);
            return [];
        },

        profilePic: function (pic) {
            if (!pic) return undefined;
            return {
                eurl: Shapes.text(pic.eurl),
                id: Ids.text(pic.id),
                img: Shapes.text(pic.img),
                imgFull: Shapes.text(pic.imgFull),
                tag: Shapes.text(pic.tag)
            };
        },

        contact: function (c) {
            if (!c) return undefined;
            var out = {
                id: Ids.text(c.id),
                name: Shapes.text(c.name),
                pushname: Shapes.text(c.pushname),
                type: Shapes.text(c.type),
                verifiedName: Shapes.text(c.verifiedName),
                statusMute: Shapes.bool(c.statusMute),
                sectionHeader: Shapes.text(c.sectionHeader),
                labels: Shapes.list(c.labels),
                formattedName: Shapes.text(c.formattedName || c.name || c.pushname),
                isMe: Shapes.bool(c.isMe),
                isMyContact: Shapes.bool(c.isMyContact),
                isPSA: Shapes.bool(c.isPSA),
                isUser: Shapes.bool(c.isUser),
                isWAContact: Shapes.bool(c.isWAContact)
            };
            var pic = Shapes.profilePic(c.profilePicThumbObj || c.profilePicThumb);
            if (pic) out.profilePicThumbObj = pic;
            return out;
        },

        sender: function (c) {
            var out = Shapes.contact(c);
            if (!out) return undefined;
            out.isBusiness = Shapes.bool(c.isBusiness);
            out.isEnterprise = Shapes.bool(c.isEnterprise);
            return out;
        },

        mediaData: function (m) {
            var d = m.mediaData;
            if (!d) return undefined;
            return {
                type: Shapes.text(d.type),
                mediaStage: Shapes.text(d.mediaStage),
                size: Shapes.number(d.size),
                filehash: Shapes.text(d.filehash),
                mimetype: Shapes.text(d.mimetype),
                fullHeight: Shapes.number(d.fullHeight),
                fullWidth: Shapes.number(d.fullWidth),
                aspectRatio: Shapes.number(d.aspectRatio),
                animationDuration: Shapes.number(d.animationDuration)
            };
        },

        message: function (m, withChat) {
            if (!m) return undefined;
            var id = m.id || {};
            var cols = Adapter.find("Collections");
            var contacts = cols ? cols.Contact : null;
            var senderWid = m.author || m.from;
            var sender = contacts && senderWid ? contacts.get(Ids.text(senderWid)) : null;
            var out = {
                id: Ids.text(id),
                body: m.type === "chat" || m.type === "location" || m.type === "vcard" ? Shapes.text(m.body) : "",
                type: Shapes.text(m.type),
                t: Shapes.number(m.t),
                notifyName: Shapes.text(m.notifyName),
                from: Ids.text(m.from),
                to: Ids.text(m.to),
                self: id.fromMe ? "out" : "in",
                ack: Shapes.number(m.ack),
                invis: Shapes.bool(m.invis),
                isNewMsg: Shapes.bool(m.isNewMsg),
                star: Shapes.bool(m.star),
                recvFresh: Shapes.bool(m.recvFresh),
                lat: Shapes.number(m.lat),
                lng: Shapes.number(m.lng),
                subType: Shapes.text(m.subtype || m.subType),
                caption: Shapes.text(m.caption),
                clientUrl: Shapes.text(m.clientUrl),
                directPath: Shapes.text(m.directPath),
                mimetype: Shapes.text(m.mimetype),
                filehash: Shapes.text(m.filehash),
                uploadhash: Shapes.text(m.uploadhash),
                size: Shapes.number(m.size),
                filename: Shapes.text(m.filename),
                mediaKey: Shapes.text(m.mediaKey),
                mediaKeyTimestamp: Shapes.number(m.mediaKeyTimestamp),
                pageCount: Shapes.number(m.pageCount),
                broadcast: Shapes.bool(m.broadcast),
                mentionedJidList: Shapes.list(m.mentionedJidList),
                isForwarded: Shapes.bool(m.isForwarded),
                labels: Shapes.list(m.labels),
                timestamp: Shapes.number(m.t),
                content: Shapes.text(m.body),
                isGroupMsg: Ids.isGroup(Ids.text(id.remote || m.to)),
                isMMS: Shapes.bool(m.isMMS),
                isMedia: Shapes.bool(m.isMedia),
                isNotification: Shapes.bool(m.isNotification),
                isPSA: Shapes.bool(m.isPSA),
                chatId: Ids.text(id.remote || (id.fromMe ? m.to : m.from))
            };
            if (sender) out.sender = Shapes.sender(sender);
            var media = Shapes.mediaData(m);
            if (media) out.mediaData = media;
            if (m.quotedMsg) out.quotedMsgObj = Ids.text(m.quotedMsg.id || m.quotedStanzaID);
            if (withChat) {
                var chatCols = Adapter.find("Collections");
                var chats = chatCols ? chatCols.Chat : null;
                var chat = chats ? chats.get(out.chatId) : null;
                if (chat) out.chat = Shapes.chat(chat, false);
            }
            return out;
        },

        groupMetadata: function (g) {
            if (!g) return undefined;
            var participants = g.participants && typeof g.participants.getModelsArray === "function"
                ? g.participants.getModelsArray() : (g.participants || []);
            return {
                creation: Shapes.number(g.creation),
                desc: Shapes.text(g.desc),
                descId: Shapes.text(g.descId),
                descOwner: Ids.text(g.descOwner),
                descTime: Shapes.number(g.descTime),
                id: Ids.text(g.id),
                owner: Ids.text(g.owner),
                participants: participants.map(function (p) {
                    return { id: Ids.text(p.id), isAdmin: Shapes.bool(p.isAdmin), isSuperAdmin: Shapes.bool(p.isSuperAdmin) };
                }),
                pendingParticipants: [],
                restrict: Shapes.bool(g.restrict)
            };
        },

        chat: function (chat, messages) {
            var id = Ids.text(chat.id);
            var isGroup = Ids.isGroup(id);
            var out = {
                id: id,
                pendingMsgs: Shapes.bool(chat.pendingMsgs),
                t: Shapes.number(chat.t),
                unreadCount: Shapes.number(chat.unreadCount),
                archive: Shapes.bool(chat.archive),
                isReadOnly: Shapes.bool(chat.isReadOnly),
                modifyTag: Shapes.number(chat.modifyTag),
                muteExpiration: Shapes.number(chat.muteExpiration),
                notSpam: Shapes.bool(chat.notSpam),
                pin: Shapes.number(chat.pin),
                kind: isGroup ? "group" : "chat",
                isGroup: isGroup,
                isAnnounceGrpRestrict: Shapes.bool(chat.isAnnounceGrpRestrict)
            };
            if (chat.lastReceivedKey) {
                var k = chat.lastReceivedKey;
                out.lastReceivedKey = {
                    _serialized: Ids.text(k),
                    fromMe: Shapes.bool(k.fromMe),
                    id: Shapes.text(k.id),
                    remote: Ids.text(k.remote)
                };
            }
            var contact = null;
            try {
                contact = chat.contact;
            } catch (e) {
                contact = null;
            }
            if (contact) out.contact = Shapes.contact(contact);
            if (isGroup && chat.groupMetadata) out.groupMetadata = Shapes.groupMetadata(chat.groupMetadata);
            if (chat.presence) {
                out.presence = {
                    id: Ids.text(chat.presence.id || chat.id),
                    chatstates: []
                };
            }
            if (messages) {
                out.messages = messages.map(function (m) {
                    return Shapes.message(m, false);
                });
            } else {
                out.messages = [];
            }
            return out;
        }
    };

