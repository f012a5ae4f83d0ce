    /* ------------------------------------------------------------------ files */

    var Files = {
        /* Media types by extension; what the data address says is used for the rest. */
        MIME: {
            jpg: "image/jpeg", jpeg: "image/jpeg", png: "image/png", gif: "image/gif",
            bmp: "image/bmp", ico: "image/x-icon", tif: "image/tiff", tiff: "image/tiff",
            webp: "image/webp", pdf: "application/pdf", txt: "text/plain", csv: "text/csv",
            doc: "application/msword",
            docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
            xls: "application/vnd.ms-excel",
            xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
            ppt: "application/vnd.ms-powerpoint",
            pptx: "application/vnd.openxmlformats-officedocument.presentationml.presentation",
            zip: "application/zip", rar: "application/vnd.rar", xml: "application/xml",
            json: "application/json", mp3: "audio/mpeg", ogg: "audio/ogg", mp4: "video/mp4",
            html: "text/html", rtf: "application/rtf", odt: "application/vnd.oasis.opendocument.text"
        },
        /*
         * Splits "data:<type>;base64,<text>". The engine sends the whole file in one data
         * address; line breaks or blanks inside the base64 text are tolerated.
         */
        parseDataAddress: function (address) {
            var s = Strings.trim(address);
            var m = /^data:([^;,]*)(;[^,]*)?,/i.exec(s);
            if (!m) throw new BadArgument("endereço de dados", s);
            if (!/;base64/i.test(m[2] || "")) throw new BadArgument("endereço de dados sem base64", s);
            var base64 = s.slice(m[0].length).replace(/[\s\r\n]+/g, "");
            if (!/^[A-Za-z0-9+/]*={0,2}$/.test(base64)) throw new BadArgument("base64", base64);
            return { mimetype: (m[1] || "application/octet-stream").toLowerCase(), base64: base64 };
        },
        bytesOf: function (base64) {
            var binary = atob(base64);
            var bytes = new Uint8Array(binary.length);
            for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
            return bytes;
        },
        mimeFor: function (fileName, fromAddress) {
            var ext = Strings.extension(fileName);
            if (ext && Files.MIME[ext]) return Files.MIME[ext];
            if (fromAddress && fromAddress.indexOf("/") > 0 && !/\/$/.test(fromAddress)) return fromAddress;
            return "application/octet-stream";
        },
        /* A File (a Blob where File cannot be built) as the page's own upload would give. */
        make: function (bytes, fileName, mimetype) {
            try {
                return new File([bytes], fileName, { type: mimetype, lastModified: Date.now() });
            } catch (e) {
                var blob = new Blob([bytes], { type: mimetype });
                blob.name = fileName;
                return blob;
            }
        },
        isImage: function (mimetype) {
            return /^image\//.test(mimetype);
        }
    };

