/* Queue texts in UTF8, so any text (emoji, skin tones, flags) can be queued: run once with
   isql-fb -ch UTF8 on a database made from schema.sql, then set line 6 of Mensor's Ini.conf to
   UTF8. Firebird cannot change a BLOB's character set in place: the text moves to a new
   column, which takes the old one's name. scripts/db-create.sh --utf8 makes a new database
   whose text columns are all UTF8 instead. */
ALTER TABLE WHATS_FILA_ENVIO ADD MENSAGEM_UTF8 BLOB SUB_TYPE TEXT CHARACTER SET UTF8;
COMMIT;
UPDATE WHATS_FILA_ENVIO SET MENSAGEM_UTF8 = MENSAGEM;
COMMIT;
ALTER TABLE WHATS_FILA_ENVIO DROP MENSAGEM;
ALTER TABLE WHATS_FILA_ENVIO ALTER MENSAGEM_UTF8 TO MENSAGEM;
ALTER TABLE WHATS_FILA_ENVIO ALTER TELEFONE TYPE VARCHAR(20) CHARACTER SET UTF8;
ALTER TABLE WHATS_FILA_ENVIO ALTER ARQUIVO TYPE VARCHAR(500) CHARACTER SET UTF8;
COMMIT;
