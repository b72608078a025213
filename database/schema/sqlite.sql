-- Hotel database tables that Velmora Tarvix reads and writes, SQLite (file mode).
-- Date-times are TEXT 'YYYY-MM-DD HH:MM:SS'; booleans are 0/1.

-- Keep the three engine files (sqlite, postgresql, sqlserver) in step.

CREATE TABLE t_Parametre (
    txtNomParametre TEXT NOT NULL PRIMARY KEY,
    txtValeurParametre TEXT,
    dblValeurParametre REAL,
    dtValeurParametre TEXT
);

CREATE TABLE t_Calendrier (
    dtDate TEXT NOT NULL PRIMARY KEY
);

CREATE TABLE t_Sequence (
    IdSequence INTEGER PRIMARY KEY AUTOINCREMENT,
    txtSequence TEXT
);

CREATE TABLE t_Champ (
    txtNomTable TEXT,
    txtNomChamp TEXT
);

CREATE TABLE t_Modification (
    IdModification INTEGER NOT NULL PRIMARY KEY,
    txtCategorieModification TEXT,
    dtModification TEXT
);

CREATE TABLE t_Chambre (
    IdChambre INTEGER NOT NULL PRIMARY KEY,
    txtNomChambre TEXT,
    txtType1Chambre TEXT,
    txtType2Chambre TEXT,
    txtType3Chambre TEXT,
    dtDebutValiditeChambre TEXT,
    dtFinValiditeChambre TEXT
);

CREATE TABLE t_Partenaire (
    IdPartenaire INTEGER NOT NULL PRIMARY KEY,
    txtNomPartenaire TEXT
);

CREATE TABLE t_Sejour (
    IdSejour INTEGER NOT NULL PRIMARY KEY,
    IdPartenaire INTEGER,
    txtStatutSejour TEXT
);

CREATE TABLE t_Resa (
    IdResa INTEGER NOT NULL PRIMARY KEY,
    IdSejour INTEGER,
    IdChambre INTEGER,
    dtDebutResa TEXT,
    dtFinResa TEXT
);

CREATE TABLE t_SejourInternet (
    IdSejourInternet INTEGER NOT NULL PRIMARY KEY,
    dtSejourInternet TEXT,
    bolActifSejourInternet INTEGER,
    txtActionSejourInternet TEXT,
    txtNomPartenaireSejourInternet TEXT,
    txtReferenceSejourInternet TEXT,
    txtDistributeurSejourInternet TEXT,
    txtNomSejourInternet TEXT,
    memXMLSejourInternet TEXT,
    dtDebutSejourInternet TEXT,
    dtFinSejourInternet TEXT,
    dblPrixTTCSejourInternet REAL,
    dblPayeSejourInternet REAL,
    intTypeChambreSejourInternet INTEGER
);

CREATE TABLE t_Pays (
    txtCodePays TEXT NOT NULL PRIMARY KEY,
    txtNomPays TEXT
);

CREATE TABLE t_Action (
    IdAction INTEGER NOT NULL PRIMARY KEY
);

CREATE TABLE t_Client (
    IdClient INTEGER NOT NULL PRIMARY KEY
);

CREATE TABLE t_Condition (
    IdCondition INTEGER NOT NULL PRIMARY KEY
);

CREATE TABLE t_Conso (
    IdConso INTEGER NOT NULL PRIMARY KEY
);

CREATE TABLE t_Evenement (
    IdEvenement INTEGER NOT NULL PRIMARY KEY
);

CREATE TABLE t_Fournisseur (
    IdFournisseur INTEGER NOT NULL PRIMARY KEY
);

CREATE TABLE t_Produit (
    IdProduit INTEGER NOT NULL PRIMARY KEY
);

CREATE TABLE t_Rapport (
    IdRapport INTEGER NOT NULL PRIMARY KEY
);

CREATE TABLE t_Reglement (
    IdReglement INTEGER NOT NULL PRIMARY KEY
);

CREATE TABLE t_RegleTarifResa (
    IdRegleTarifResa INTEGER NOT NULL PRIMARY KEY
);

CREATE TABLE t_Repertoire (
    IdRepertoire INTEGER NOT NULL PRIMARY KEY
);

CREATE TABLE t_Ticket (
    IdTicket INTEGER NOT NULL PRIMARY KEY
);

CREATE TABLE t_TVAResa (
    IdTVAResa INTEGER NOT NULL PRIMARY KEY
);

CREATE TABLE t_TypeResa (
    IdTypeResa INTEGER NOT NULL PRIMARY KEY
);

CREATE TABLE t_TypeResaTVA (
    IdTypeResaTVA INTEGER NOT NULL PRIMARY KEY
);

CREATE TABLE t_Utilisateur (
    IdUtilisateur INTEGER NOT NULL PRIMARY KEY
);

-- The availability statement probes, per room and day, for a reservation covering the day. Led by
-- the end date, the probe starts at the reservation that ends first after the day, which is the
-- covering one when there is one; the columns it reads are all in the index.
CREATE INDEX ix_Resa_Chambre_Fin ON t_Resa (IdChambre, dtFinResa, dtDebutResa, IdSejour);

-- The rooms of one type valid on a day, for each of the three type columns.
CREATE INDEX ix_Chambre_Type1 ON t_Chambre (txtType1Chambre, dtDebutValiditeChambre, dtFinValiditeChambre, IdChambre);

CREATE INDEX ix_Chambre_Type2 ON t_Chambre (txtType2Chambre, dtDebutValiditeChambre, dtFinValiditeChambre, IdChambre);

CREATE INDEX ix_Chambre_Type3 ON t_Chambre (txtType3Chambre, dtDebutValiditeChambre, dtFinValiditeChambre, IdChambre);

-- The stay check of the same probe, from the index alone on the server engines.
CREATE INDEX ix_Sejour_Partenaire_Statut ON t_Sejour (IdSejour, IdPartenaire, txtStatutSejour);

CREATE INDEX ix_Modification_Date ON t_Modification (dtModification, txtCategorieModification);

CREATE INDEX ix_SejourInternet_Reference ON t_SejourInternet (txtReferenceSejourInternet, txtActionSejourInternet, bolActifSejourInternet);

CREATE INDEX ix_SejourInternet_Purge ON t_SejourInternet (bolActifSejourInternet, dtSejourInternet);

-- The rows a new database needs to pass its first start. 'VersionDb' is the database version
-- the program expects (28): without it the database reads as version 1, older than the program.
-- t_Sequence keeps one row (IdSequence 1) on SQLite: without it the first start re-synchronises
-- the identifier sequence and asks for a restart.
INSERT INTO t_Parametre (txtNomParametre, dblValeurParametre) VALUES ('VersionDb', 28);

INSERT INTO t_Sequence (IdSequence, txtSequence) VALUES (1, 'X');
