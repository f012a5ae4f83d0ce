/* The running tally of URNIX by member, kept by a trigger in the writer's own transaction, so
   reading it costs the same at any size: QUANTIDADE counts the members on the list (a member
   with several rows once) and VOTOS the members whose vote is recorded, the numbers the
   closing report counts. Each connection adds to its own slot (by CURRENT_CONNECTION):
   concurrent votes do not update the same row, which Firebird 3 would refuse as an update
   conflict. Nothing else changes: URNIX keeps its columns, and other programs writing URNIX are
   counted too (rows of one member added by two transactions at the same moment can each count
   it; running this script again counts afresh).
   Run on a database made from schema.sql (db-create.sh does), and again on one whose counters
   counted rows (an earlier version of this script): it counts the existing rows. */
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (EXISTS(SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'URNIX_CONTAGEM_AIUD')) THEN
    EXECUTE STATEMENT 'DROP TRIGGER URNIX_CONTAGEM_AIUD';
  IF (NOT EXISTS(SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'URNIX_CONTAGEM')) THEN
    EXECUTE STATEMENT 'CREATE TABLE URNIX_CONTAGEM (SLOT SMALLINT NOT NULL, QUANTIDADE INTEGER DEFAULT 0 NOT NULL, VOTOS INTEGER DEFAULT 0 NOT NULL, CONSTRAINT PK_URNIX_CONTAGEM PRIMARY KEY (SLOT))';
END^
SET TERM ; ^
COMMIT;

SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE S SMALLINT = 1;
BEGIN
  DELETE FROM URNIX_CONTAGEM;
  INSERT INTO URNIX_CONTAGEM (SLOT, QUANTIDADE, VOTOS)
    SELECT 0, COUNT(DISTINCT COD_ASSOCIADO),
           COUNT(DISTINCT CASE WHEN DATA_VOTO IS NOT NULL THEN COD_ASSOCIADO END) FROM URNIX;
  WHILE (S < 256) DO
  BEGIN
    INSERT INTO URNIX_CONTAGEM (SLOT) VALUES (:S);
    S = S + 1;
  END
END^

/* A row that comes or goes changes the count of members only when it is its member's only row,
   and the votes only when it holds its member's only vote. */
CREATE OR ALTER TRIGGER URNIX_CONTAGEM_MEMBROS FOR URNIX
ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 10
AS
DECLARE Q INTEGER = 0;
DECLARE V INTEGER = 0;
BEGIN
  IF (DELETING OR (UPDATING AND NEW.COD_ASSOCIADO IS DISTINCT FROM OLD.COD_ASSOCIADO)) THEN
  BEGIN
    IF (NOT EXISTS(SELECT 1 FROM URNIX WHERE COD_ASSOCIADO = OLD.COD_ASSOCIADO
                   AND COD_VOTO <> OLD.COD_VOTO)) THEN Q = Q - 1;
    IF (OLD.DATA_VOTO IS NOT NULL AND NOT EXISTS(SELECT 1 FROM URNIX
        WHERE COD_ASSOCIADO = OLD.COD_ASSOCIADO AND COD_VOTO <> OLD.COD_VOTO
        AND DATA_VOTO IS NOT NULL)) THEN V = V - 1;
  END
  IF (INSERTING OR (UPDATING AND NEW.COD_ASSOCIADO IS DISTINCT FROM OLD.COD_ASSOCIADO)) THEN
  BEGIN
    IF (NOT EXISTS(SELECT 1 FROM URNIX WHERE COD_ASSOCIADO = NEW.COD_ASSOCIADO
                   AND COD_VOTO <> NEW.COD_VOTO)) THEN Q = Q + 1;
    IF (NEW.DATA_VOTO IS NOT NULL AND NOT EXISTS(SELECT 1 FROM URNIX
        WHERE COD_ASSOCIADO = NEW.COD_ASSOCIADO AND COD_VOTO <> NEW.COD_VOTO
        AND DATA_VOTO IS NOT NULL)) THEN V = V + 1;
  END
  ELSE IF (UPDATING AND (NEW.DATA_VOTO IS NULL) <> (OLD.DATA_VOTO IS NULL)
           AND NOT EXISTS(SELECT 1 FROM URNIX WHERE COD_ASSOCIADO = NEW.COD_ASSOCIADO
                          AND COD_VOTO <> NEW.COD_VOTO AND DATA_VOTO IS NOT NULL)) THEN
    V = IIF(NEW.DATA_VOTO IS NULL, -1, 1);
  IF (Q <> 0 OR V <> 0) THEN
    UPDATE URNIX_CONTAGEM SET QUANTIDADE = QUANTIDADE + :Q, VOTOS = VOTOS + :V
      WHERE SLOT = MOD(CURRENT_CONNECTION, 256);
END^
SET TERM ; ^

COMMIT;
