-- Hotel database tables that Velmora Tarvix reads and writes, SQL Server (server mode).
-- Date-times are datetime; booleans are bit.

-- Keep the three engine files (sqlite, postgresql, sqlserver) in step.

CREATE TABLE t_Parametre (
    txtNomParametre nvarchar(255) NOT NULL PRIMARY KEY,
    txtValeurParametre nvarchar(255),
    dblValeurParametre float,
    dtValeurParametre datetime
);

CREATE TABLE t_Calendrier (
    dtDate datetime NOT NULL PRIMARY KEY
);

CREATE TABLE t_Sequence (
    IdSequence int IDENTITY(1,1) PRIMARY KEY,
    txtSequence nvarchar(255)
);

CREATE TABLE t_Champ (
    txtNomTable nvarchar(255),
    txtNomChamp nvarchar(255)
);

CREATE TABLE t_Modification (
    IdModification int NOT NULL PRIMARY KEY,
    txtCategorieModification nvarchar(255),
    dtModification datetime
);

CREATE TABLE t_Chambre (
    IdChambre int NOT NULL PRIMARY KEY,
    txtNomChambre nvarchar(255),
    txtType1Chambre nvarchar(255),
    txtType2Chambre nvarchar(255),
    txtType3Chambre nvarchar(255),
    dtDebutValiditeChambre datetime,
    dtFinValiditeChambre datetime
);

CREATE TABLE t_Partenaire (
    IdPartenaire int NOT NULL PRIMARY KEY,
    txtNomPartenaire nvarchar(255)
);

CREATE TABLE t_Sejour (
    IdSejour int NOT NULL PRIMARY KEY,
    IdPartenaire int,
    txtStatutSejour nvarchar(255)
);

CREATE TABLE t_Resa (
    IdResa int NOT NULL PRIMARY KEY,
    IdSejour int,
    IdChambre int,
    dtDebutResa datetime,
    dtFinResa datetime
);

CREATE TABLE t_SejourInternet (
    IdSejourInternet bigint NOT NULL PRIMARY KEY,
    dtSejourInternet datetime,
    bolActifSejourInternet bit,
    txtActionSejourInternet nvarchar(255),
    txtNomPartenaireSejourInternet nvarchar(255),
    txtReferenceSejourInternet nvarchar(255),
    txtDistributeurSejourInternet nvarchar(255),
    txtNomSejourInternet nvarchar(255),
    memXMLSejourInternet nvarchar(max),
    dtDebutSejourInternet datetime,
    dtFinSejourInternet datetime,
    dblPrixTTCSejourInternet float,
    dblPayeSejourInternet float,
    intTypeChambreSejourInternet int
);

CREATE TABLE t_Pays (
    txtCodePays nvarchar(255) NOT NULL PRIMARY KEY,
    txtNomPays nvarchar(255)
);

CREATE TABLE t_Action (
    IdAction int NOT NULL PRIMARY KEY
);

CREATE TABLE t_Client (
    IdClient int NOT NULL PRIMARY KEY
);

CREATE TABLE t_Condition (
    IdCondition int NOT NULL PRIMARY KEY
);

CREATE TABLE t_Conso (
    IdConso int NOT NULL PRIMARY KEY
);

CREATE TABLE t_Evenement (
    IdEvenement int NOT NULL PRIMARY KEY
);

CREATE TABLE t_Fournisseur (
    IdFournisseur int NOT NULL PRIMARY KEY
);

CREATE TABLE t_Produit (
    IdProduit int NOT NULL PRIMARY KEY
);

CREATE TABLE t_Rapport (
    IdRapport int NOT NULL PRIMARY KEY
);

CREATE TABLE t_Reglement (
    IdReglement int NOT NULL PRIMARY KEY
);

CREATE TABLE t_RegleTarifResa (
    IdRegleTarifResa int NOT NULL PRIMARY KEY
);

CREATE TABLE t_Repertoire (
    IdRepertoire int NOT NULL PRIMARY KEY
);

CREATE TABLE t_Ticket (
    IdTicket int NOT NULL PRIMARY KEY
);

CREATE TABLE t_TVAResa (
    IdTVAResa int NOT NULL PRIMARY KEY
);

CREATE TABLE t_TypeResa (
    IdTypeResa int NOT NULL PRIMARY KEY
);

CREATE TABLE t_TypeResaTVA (
    IdTypeResaTVA int NOT NULL PRIMARY KEY
);

CREATE TABLE t_Utilisateur (
    IdUtilisateur int NOT NULL PRIMARY KEY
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

-- The row a new database needs to pass its first start: 'VersionDb' is the database version the
-- program expects (28); without it the database reads as version 1, older than the program.
-- t_Sequence stays empty here: its counter hands out 1 first, and a row 1 would collide with it.
INSERT INTO t_Parametre (txtNomParametre, dblValeurParametre) VALUES ('VersionDb', 28);
