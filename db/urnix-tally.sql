/* The running tally of URNIX, kept by triggers in the writer's own transaction, so reading it
   costs the same at any size and gives the numbers a full count would give at that moment.
   Each connection adds to its own slot (by CURRENT_CONNECTION): concurrent votes do not update
   the same row, which Firebird 3 would refuse as an update conflict. Nothing else changes:
   URNIX keeps its columns, and other programs writing URNIX are counted too.
   Run once on a database made from schema.sql (db-create.sh does); it counts existing rows. */
CREATE TABLE URNIX_CONTAGEM (
    SLOT       SMALLINT NOT NULL,
    QUANTIDADE INTEGER DEFAULT 0 NOT NULL,
    VOTOS      INTEGER DEFAULT 0 NOT NULL,
    CONSTRAINT PK_URNIX_CONTAGEM PRIMARY KEY (SLOT)
);
COMMIT;

SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE S SMALLINT = 1;
BEGIN
  INSERT INTO URNIX_CONTAGEM (SLOT, QUANTIDADE, VOTOS)
    SELECT 0, COUNT(*), COUNT(DATA_VOTO) FROM URNIX;
  WHILE (S < 256) DO
  BEGIN
    INSERT INTO URNIX_CONTAGEM (SLOT) VALUES (:S);
    S = S + 1;
  END
END^

CREATE TRIGGER URNIX_CONTAGEM_AIUD FOR URNIX
ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 10
AS
DECLARE Q INTEGER = 0;
DECLARE V INTEGER = 0;
BEGIN
  IF (INSERTING) THEN
  BEGIN
    Q = 1;
    V = IIF(NEW.DATA_VOTO IS NULL, 0, 1);
  END
  ELSE IF (DELETING) THEN
  BEGIN
    Q = -1;
    V = IIF(OLD.DATA_VOTO IS NULL, 0, -1);
  END
  ELSE
    V = IIF(NEW.DATA_VOTO IS NULL, 0, 1) - IIF(OLD.DATA_VOTO IS NULL, 0, 1);
  IF (Q <> 0 OR V <> 0) THEN
    UPDATE URNIX_CONTAGEM SET QUANTIDADE = QUANTIDADE + :Q, VOTOS = VOTOS + :V
      WHERE SLOT = MOD(CURRENT_CONNECTION, 256);
END^
SET TERM ; ^

COMMIT;
