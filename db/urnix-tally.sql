/* The running tally of URNIX, kept by triggers in the voter's own transaction, so reading it
   costs the same at any size and gives the numbers a full count would give at that moment.
   Sixteen slots (by COD_VOTO) keep concurrent votes from queuing on one row. Nothing else
   changes: URNIX keeps its columns, and other programs writing URNIX are counted too.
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
DECLARE S SMALLINT = 0;
BEGIN
  WHILE (S < 16) DO
  BEGIN
    INSERT INTO URNIX_CONTAGEM (SLOT, QUANTIDADE, VOTOS)
      SELECT :S, COUNT(*), COUNT(DATA_VOTO) FROM URNIX WHERE MOD(ABS(COD_VOTO), 16) = :S;
    S = S + 1;
  END
END^

CREATE TRIGGER URNIX_CONTAGEM_AIUD FOR URNIX
ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 10
AS
DECLARE Q INTEGER;
DECLARE V INTEGER;
BEGIN
  IF (INSERTING) THEN
  BEGIN
    Q = 1;
    V = IIF(NEW.DATA_VOTO IS NULL, 0, 1);
    UPDATE URNIX_CONTAGEM SET QUANTIDADE = QUANTIDADE + :Q, VOTOS = VOTOS + :V
      WHERE SLOT = MOD(ABS(NEW.COD_VOTO), 16);
  END
  ELSE IF (DELETING) THEN
  BEGIN
    Q = -1;
    V = IIF(OLD.DATA_VOTO IS NULL, 0, -1);
    UPDATE URNIX_CONTAGEM SET QUANTIDADE = QUANTIDADE + :Q, VOTOS = VOTOS + :V
      WHERE SLOT = MOD(ABS(OLD.COD_VOTO), 16);
  END
  ELSE
  BEGIN
    /* A row may move to another slot when its key changes. */
    IF (NEW.COD_VOTO IS DISTINCT FROM OLD.COD_VOTO OR
        (NEW.DATA_VOTO IS NULL) IS DISTINCT FROM (OLD.DATA_VOTO IS NULL)) THEN
    BEGIN
      UPDATE URNIX_CONTAGEM SET QUANTIDADE = QUANTIDADE - 1,
             VOTOS = VOTOS - IIF(OLD.DATA_VOTO IS NULL, 0, 1)
        WHERE SLOT = MOD(ABS(OLD.COD_VOTO), 16);
      UPDATE URNIX_CONTAGEM SET QUANTIDADE = QUANTIDADE + 1,
             VOTOS = VOTOS + IIF(NEW.DATA_VOTO IS NULL, 0, 1)
        WHERE SLOT = MOD(ABS(NEW.COD_VOTO), 16);
    END
  END
END^
SET TERM ; ^

COMMIT;
