/* Shared database of the association: Mensor's send queue and status row,
   Urnix's members and votes. Run through isql-fb on a fresh WIN1252 database. */
SET SQL DIALECT 3;

CREATE TABLE USUARIO (
    CODIGO      INTEGER NOT NULL,
    NOME        VARCHAR(60),
    CONSTRAINT PK_USUARIO PRIMARY KEY (CODIGO)
);

CREATE TABLE WHATS_FILA_ENVIO (
    ID          INTEGER NOT NULL,
    COD_USUARIO INTEGER NOT NULL,
    DATA_CAD    TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    DATA_ENVIO  TIMESTAMP,
    MENSAGEM    BLOB SUB_TYPE TEXT,
    TELEFONE    VARCHAR(20),
    ARQUIVO     VARCHAR(500),
    INSTANCIA   INTEGER, /* when set, only that Mensor instance sends the row */
    CONSTRAINT PK_WHATS_FILA_ENVIO PRIMARY KEY (ID)
);
CREATE INDEX IX_WHATS_FILA_ENVIO_DATA_ENVIO ON WHATS_FILA_ENVIO (DATA_ENVIO);
CREATE SEQUENCE GEN_WHATS_FILA_ENVIO_ID;

/* Delivery state of each queue row, written by Mensor (which creates the table when a database
   lacks it). ESTADO: aguardando, enviado, entregue, lido or falhou (given up: Mensor no longer
   sends the row until it is set back to aguardando); MENSAGENS: the WhatsApp message ids of the
   row's sends and their acks, as JSON; RECUSAS: the page's refusals since the last Reenviar;
   *_EM: when each state was reached. Several Mensor instances share the queue: INSTANCIA is
   the one that holds (until RESERVA_ATE) or last held the row, INSTANCIA_ENVIOS the one whose
   WhatsApp page has the row's sends (only it can confirm them), IDENTIDADE the running Mensor
   (of that number) whose claim it is, CONTA_ENVIOS the WhatsApp account (its own number) whose
   page has the sends. */
CREATE TABLE WHATS_FILA_ESTADO (
    ID            INTEGER NOT NULL,
    ESTADO        VARCHAR(10) DEFAULT 'aguardando' NOT NULL,
    MENSAGENS     VARCHAR(4000) DEFAULT '[]' NOT NULL,
    ENVIOS        INTEGER DEFAULT 0 NOT NULL,
    ULTIMO_ERRO   VARCHAR(1000),
    TENTATIVAS    INTEGER DEFAULT 0 NOT NULL,
    RECUSAS       INTEGER DEFAULT 0 NOT NULL,
    ALTERADO_EM   TIMESTAMP,
    AGUARDANDO_EM TIMESTAMP,
    ENVIADO_EM    TIMESTAMP,
    ENTREGUE_EM   TIMESTAMP,
    LIDO_EM       TIMESTAMP,
    FALHOU_EM     TIMESTAMP,
    INSTANCIA     INTEGER,
    RESERVA_ATE   TIMESTAMP,
    INSTANCIA_ENVIOS INTEGER,
    IDENTIDADE    VARCHAR(16),
    CONTA_ENVIOS  VARCHAR(20),
    CONSTRAINT PK_WHATS_FILA_ESTADO PRIMARY KEY (ID)
);

/* Which queue row each WhatsApp message id belongs to (written as the page takes the message):
   an acknowledgement finds its row by the index. */
CREATE TABLE WHATS_FILA_MENSAGEM (
    MENSAGEM_ID VARCHAR(120) NOT NULL,
    ID          INTEGER NOT NULL,
    CONSTRAINT PK_WHATS_FILA_MENSAGEM PRIMARY KEY (MENSAGEM_ID)
);

/* One row per Mensor instance (ID = its number): its status and when it last said so; the
   running Mensor that holds the number (IDENTIDADE, drawn at each start), its machine and since
   when; AVISO: another Mensor refused the number said so here; ENVIO: what sending is like
   (a pause, a limit); CONTA: what WhatsApp says of the account (its quota of new contacts, a
   lock, a suspension); PAGINA: what the page script cannot find in WhatsApp Web. */
CREATE TABLE WHATS_CONFIG (
    ID                        INTEGER NOT NULL,
    COMANDO                   VARCHAR(60),
    CONECTADO                 CHAR(1),
    ULTIMA_VERIFICACAO_ONLINE TIMESTAMP,
    IDENTIDADE                VARCHAR(16),
    MAQUINA                   VARCHAR(120),
    DESDE                     TIMESTAMP,
    AVISO                     VARCHAR(400),
    ENVIO                     VARCHAR(400),
    CONTA                     VARCHAR(400),
    PAGINA                    VARCHAR(1000),
    CONSTRAINT PK_WHATS_CONFIG PRIMARY KEY (ID)
);

CREATE TABLE SITUACAO (
    CODIGO      INTEGER NOT NULL,
    DESCRICAO   VARCHAR(40),
    CONSTRAINT PK_SITUACAO PRIMARY KEY (CODIGO)
);

CREATE TABLE EMPRESA (
    CNPJ        VARCHAR(18) NOT NULL,
    RAZAOSOCIAL VARCHAR(100),
    CONSTRAINT PK_EMPRESA PRIMARY KEY (CNPJ)
);

CREATE TABLE ASSOCIADO (
    CODIGO      INTEGER NOT NULL,
    NOME        VARCHAR(100),
    NASCIMENTO  DATE,
    CPF         VARCHAR(14),
    EMPRESA     VARCHAR(18),
    STATUS      INTEGER,
    CONSTRAINT PK_ASSOCIADO PRIMARY KEY (CODIGO)
);

CREATE TABLE URNIX (
    COD_VOTO      INTEGER NOT NULL,
    COD_ASSOCIADO INTEGER NOT NULL,
    DATA_VOTO     DATE,
    HORA_VOTO     TIME,
    CONSTRAINT PK_URNIX PRIMARY KEY (COD_VOTO)
);
CREATE INDEX IX_URNIX_COD_ASSOCIADO ON URNIX (COD_ASSOCIADO);
CREATE SEQUENCE GEN_URNIX_COD_VOTO;

/* Every lookup, vote and refused vote of Urnix: who asked (the client's address, the
   session's public number, never its cookie, the operator and a summary of the device) and
   when, by the database's clock; a vote's row also names the vote (COD_VOTO, VOTO_DATA,
   VOTO_HORA). SELO seals the row with a key kept outside the database; POSICAO and CADEIA chain
   the rows in one order, the chain's end in URNIX_CADEIA: urnix --verificar-auditoria then
   names any row edited, removed or swapped. Urnix creates what is missing
   (db/urnix-auditoria.sql does it for a database whose Urnix user may not). */
CREATE TABLE URNIX_AUDITORIA (
    MOMENTO       TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
    ACAO          VARCHAR(16) NOT NULL, /* pesquisa, voto, voto recusado, selagem */
    COD_ASSOCIADO INTEGER,
    ENDERECO      VARCHAR(64),
    SESSAO        VARCHAR(16),
    ID            BIGINT,
    OPERADOR      VARCHAR(40),
    DISPOSITIVO   VARCHAR(80),
    COD_VOTO      INTEGER,
    VOTO_DATA     DATE,
    VOTO_HORA     TIME,
    POSICAO       BIGINT,
    CADEIA        VARCHAR(64),
    SELO          VARCHAR(64)
);
CREATE SEQUENCE GEN_URNIX_AUDITORIA_ID;
CREATE UNIQUE INDEX IX_URNIX_AUDITORIA_ID ON URNIX_AUDITORIA (ID);
CREATE INDEX IX_URNIX_AUDITORIA_VOTO ON URNIX_AUDITORIA (COD_VOTO);
CREATE INDEX IX_URNIX_AUDITORIA_POSICAO ON URNIX_AUDITORIA (POSICAO);

/* The audit chain's end: how many rows are chained, the last one's value and the end's seal;
   the fingerprint of the key the trail is sealed with (never the key) and where that key was
   made ("host:path"), so a Urnix with another key, or none, says so at its start. */
CREATE TABLE URNIX_CADEIA (
    ID           SMALLINT NOT NULL,
    POSICAO      BIGINT DEFAULT 0 NOT NULL,
    VALOR        VARCHAR(64),
    SELO         VARCHAR(64),
    CHAVE        VARCHAR(64),
    CHAVE_ORIGEM VARCHAR(200),
    CONSTRAINT PK_URNIX_CADEIA PRIMARY KEY (ID)
);
INSERT INTO URNIX_CADEIA (ID, POSICAO) VALUES (1, 0);

/* Urnix's operators (urnix --operador): the password as an Argon2id hash only; PAPEL operador
   or supervisor; VERSAO grows with each change, which ends the account's open sessions. */
CREATE TABLE URNIX_OPERADOR (
    NOME        VARCHAR(40) NOT NULL,
    SENHA       VARCHAR(128) NOT NULL,
    PAPEL       VARCHAR(12) DEFAULT 'operador' NOT NULL,
    ATIVO       CHAR(1) DEFAULT 'S' NOT NULL,
    VERSAO      INTEGER DEFAULT 1 NOT NULL,
    CRIADO_EM   TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    ALTERADO_EM TIMESTAMP,
    CONSTRAINT PK_URNIX_OPERADOR PRIMARY KEY (NOME)
);

SET TERM ^ ;
CREATE TRIGGER WHATS_FILA_ENVIO_BI FOR WHATS_FILA_ENVIO
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.ID IS NULL) THEN NEW.ID = NEXT VALUE FOR GEN_WHATS_FILA_ENVIO_ID;
END^

CREATE TRIGGER URNIX_BI FOR URNIX
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.COD_VOTO IS NULL) THEN NEW.COD_VOTO = NEXT VALUE FOR GEN_URNIX_COD_VOTO;
END^

/* Other programs ask Mensor for an immediate send pass by setting COMANDO;
   the event reaches Mensor when that change commits. */
CREATE TRIGGER WHATS_CONFIG_AU FOR WHATS_CONFIG
ACTIVE AFTER UPDATE POSITION 0
AS
BEGIN
  IF (NEW.COMANDO IS DISTINCT FROM OLD.COMANDO) THEN POST_EVENT 'WHATS_CONFIG';
END^
SET TERM ; ^

COMMIT;
