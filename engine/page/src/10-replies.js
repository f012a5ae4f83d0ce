    /* ------------------------------------------------------------------ replies */

    var Reply = {
        /* {"result": value} under the reply name. */
        result: function (name, value) {
            Emit(name, Json.stringify({ result: value }));
        },
        /* An error reply that says which function failed and why. */
        error: function (fn, err) {
            var text = fn + ": " + Errors.describe(err);
            Emit("WAPIError", Json.stringify({ result: text, function: fn }));
            return text;
        },
        /* A diagnostic line the engine writes to its console log as not a reply. */
        log: function (text) {
            console.log("ZErezav: " + text);
        }
    };

    /* ------------------------------------------------------------------ errors */

    /* Raised when a piece of WhatsApp Web the script needs cannot be found in this release. */
    function MissingFeature(feature) {
        this.name = "MissingFeature";
        this.feature = feature;
        this.message = "recurso do WhatsApp Web não encontrado: " + feature;
        this.stack = new Error(this.message).stack;
    }
    MissingFeature.prototype = Object.create(Error.prototype);
    MissingFeature.prototype.constructor = MissingFeature;

    /* Raised for arguments the script cannot use. */
    function BadArgument(what, value) {
        this.name = "BadArgument";
        this.message = "argumento inválido (" + what + "): " + Strings.preview(value);
        this.stack = new Error(this.message).stack;
    }
    BadArgument.prototype = Object.create(Error.prototype);
    BadArgument.prototype.constructor = BadArgument;

    /* A refusal that says what kind it is (Errors.kind) and WhatsApp's code, if any. */
    function Refusal(text, kind, code) {
        var err = new Error(text);
        err.kind = kind;
        if (code !== undefined && code !== null) err.code = code;
        return err;
    }

    var Errors = {
        /*
         * What a refusal says of itself, for the engine to tell whose fault it is: "argumento"
         * (the send's own arguments), "recurso" (a piece of WhatsApp Web this release lacks),
         * "ack" (WhatsApp marked the message failed), "envio" (WhatsApp answered the send with
         * a refusal), "pagina" (a step of WhatsApp Web that never ended); undefined when
         * nothing is known.
         */
        kind: function (err) {
            if (err instanceof BadArgument) return "argumento";
            if (err instanceof MissingFeature) return "recurso";
            return err && typeof err.kind === "string" ? err.kind : undefined;
        },
        /* The code WhatsApp gave a refusal: a number or a short text. */
        code: function (err) {
            var c = err && err.code;
            if (typeof c === "number" && isFinite(c)) return c;
            return typeof c === "string" && c.length <= 40 ? c : undefined;
        },
        describe: function (err) {
            if (err === undefined || err === null) return "erro desconhecido";
            if (typeof err === "string") return err;
            if (err.message) return String(err.message);
            try {
                return JSON.stringify(err);
            } catch (e) {
                return String(err);
            }
        }
    };

