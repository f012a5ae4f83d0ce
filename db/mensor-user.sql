/* The grants of Mensor's own database user: read the queue and its users, stamp DATA_ENVIO,
   keep its send state (WHATS_FILA_ESTADO, and WHATS_FILA_MENSAGEM, the index of its messages'
   rows) and its status row (WHATS_CONFIG). Nothing else:
   no queue row can be inserted, changed (but for DATA_ENVIO) or deleted, and no other table
   is read. Run by scripts/db-mensor-user.sh, which creates the user first. MENSOR below is
   replaced by the user's name. */
GRANT SELECT ON WHATS_FILA_ENVIO TO USER MENSOR;
GRANT UPDATE (DATA_ENVIO) ON WHATS_FILA_ENVIO TO USER MENSOR;
GRANT SELECT ON USUARIO TO USER MENSOR;
GRANT SELECT, INSERT, UPDATE ON WHATS_CONFIG TO USER MENSOR;
GRANT SELECT, INSERT, UPDATE ON WHATS_FILA_ESTADO TO USER MENSOR;
GRANT SELECT, INSERT, UPDATE ON WHATS_FILA_MENSAGEM TO USER MENSOR;
COMMIT;
