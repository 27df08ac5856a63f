"""Words for the printed text of generated pages and lines: Debian's word
lists (English, German, French, Italian), some Latin, names, tempo and
expression words, and a rough syllable split for lyrics."""
import functools
import re

import charset

LISTS = ["/usr/share/dict/american-english", "/usr/share/dict/ngerman", "/usr/share/dict/french",
         "/usr/share/dict/italian"]
LATIN = ("Kyrie eleison Christe Gloria in excelsis Deo et in terra pax hominibus bonae voluntatis Laudamus te "
         "Benedicimus Adoramus Glorificamus Sanctus Dominus Deus Sabaoth Pleni sunt caeli gloria tua Hosanna "
         "Benedictus qui venit nomine Domini Agnus Dei qui tollis peccata mundi miserere nobis dona pacem "
         "Ave Maria gratia plena Dominus tecum Alleluia Magnificat anima mea Credo unum Patrem omnipotentem "
         "factorem caeli terrae visibilium omnium Jesu dulcis memoria Stabat mater dolorosa Requiem aeternam "
         "lux perpetua luceat eis Salve Regina Veni Creator Spiritus Te Deum laudamus").split()
SURNAMES = ("Bach Brahms Mozart Haydn Schubert Mendelssohn Bruckner Palestrina Byrd Tallis Purcell Handel Elgar "
            "Fauré Franck Dvořák Grieg Schütz Praetorius Hassler Victoria Lassus Josquin Monteverdi Vivaldi Rutter "
            "Stanford Parry Howells Vaughan Williams Holst Britten Poulenc Duruflé Saint-Saëns Gounod Verdi Rossini "
            "Bortniansky Arkhangelsky Chesnokov Kastalsky Rheinberger Reger Distler Pärt Nystedt Whitacre Lauridsen "
            "Gjeilo Chilcott Smith Weber Lind Müller Schmidt Dupont Rossi Bianchi Martin Bernard Moreau Fischer "
            "Wagner Becker Hoffmann Ferrari Esposito Romano Colombo García López O'Brien MacDonald").split()
TEMPO = ("Andante, Allegro, Moderato, Adagio, Lento, Largo, Larghetto, Presto, Vivace, Allegretto, Andantino, "
         "Grave, Maestoso, Sostenuto, Cantabile, Espressivo, Tranquillo, Con moto, Allegro moderato, "
         "Andante con moto, Poco adagio, Molto lento, Allegro ma non troppo, Slowly, Gently, Brightly, Flowing, "
         "With movement, Reverently, Joyfully, Langsam, Ruhig, Mäßig, Bewegt, Lebhaft, Sehr langsam, Innig, Lent, "
         "Modéré, Animé, Très doux, Calme, Allant, Tempo di minuetto, Tempo primo, A tempo, Rubato").split(", ")
EXPRESSION = ("dolce, cresc., dim., rit., rall., a tempo, legato, poco rit., sempre, espr., tutti, solo, div., "
              "unis., sotto voce, molto rit., poco a poco cresc., morendo, mezza voce, simile, marcato, tenuto, "
              "accel., allargando, con anima, semplice, smorz., colla voce").split(", ")
PARTS = ("Soprano, Alto, Tenor, Bass, Baritone, Sopran, Tenore, Basso, Contralto, Mezzo-soprano, Treble, "
         "Descant, Soprano I, Soprano II, Alto I, Alto II, Tenor I, Tenor II, Bass I, Bass II, Voice, Solo, Choir, "
         "Chorus, Cantor, Piano, Organ, Organo, Cembalo, Violin, Viola, Violoncello, Flute, Oboe, Trumpet, Harp, "
         "Men, Women, All, Unison").split(", ")
SHORT_PARTS = ("S., A., T., B., Bar., S. I, S. II, A. I, A. II, T. I, T. II, B. I, B. II, Sop., Alt., Ten., "
               "Bas., S.A., T.B., Pno., Org., Vl., Vla., Vc., Fl., Ob., Tr., Solo, Ch.").split(", ")
TITLE_EXTRA = ("Hymn Anthem Motet Carol Psalm Chorale Song Canticle Evening Morning Prayer Lullaby Ave Verum "
               "Kyrie Gloria Sanctus Agnus Dei Magnificat Nunc dimittis Te Deum Benedictus Requiem").split()
PUNCT = ",,,.;:!?"


# English most, then German, French, Latin and Italian
WEIGHTS = [0.4, 0.2, 0.15, 0.1]
LATIN_WEIGHT = 0.15
FIRST_NAMES = ["J.", "J. S.", "W. A.", "C.", "F.", "G. F.", "H.", "A.", "M.", "E.", "R.", "T.", "K.",
               "Johann", "Thomas", "William", "Anna", "Maria", "Clara", "Felix", "Henry", "John", ""]
CREDITS = ["arr. ", "Arr. ", "arranged by ", "words by ", "Words: ", "Music: ", "Text: ", "bearb. ", "harm. "]
ANONYMOUS = ["Anon.", "Traditional", "Trad.", "Folk song", "Anonymous", "Volkslied", "Plainsong"]

if charset.SCRIPT == "cyrillic":
    # Russian pages: Russian words from Debian's hunspell-ru (its stems, which
    # are whole words), Church Slavonic of the liturgy in place of the Latin,
    # and the names, labels and tempo words Russian choral print uses beside
    # the Italian ones.
    LISTS = ["/usr/share/hunspell/ru_RU.dic"]
    WEIGHTS = [0.8]
    LATIN_WEIGHT = 0.2
    LATIN = ("Господи помилуй Слава Отцу и Сыну и Святому Духу и ныне и присно и во веки веков аминь Святый "
             "Боже Крепкий Бессмертный помилуй нас Иже херувимы тайно образующе животворящей Троице "
             "трисвятую песнь припевающе всякое ныне житейское отложим попечение Аллилуиа Богородице Дево "
             "радуйся Благодатная Марие Господь с Тобою благословенна Ты в женах и благословен плод чрева "
             "Твоего Ныне отпущаеши раба Твоего Владыко по глаголу Твоему с миром Свете тихий святыя славы "
             "Бессмертнаго Отца Небеснаго Хвалите имя Господне Христос воскресе из мертвых смертию смерть "
             "поправ Достойно есть яко воистину блажити Тя Отче наш иже еси на небесех да святится имя Твое "
             "Верую во единаго Бога Отца Вседержителя Творца небу и земли").split()
    SURNAMES = ("Бортнянский Архангельский Чесноков Кастальский Рахманинов Чайковский Гречанинов Свиридов "
                "Глинка Березовский Ведель Дегтярёв Львов Бахметев Смоленский Никольский Калинников "
                "Римский-Корсаков Мусоргский Бородин Танеев Шебалин Шостакович Прокофьев Гаврилин Щедрин "
                "Толстяков Зиновьев Данилин Пушкин Лермонтов Тютчев Фет Есенин Блок Иванов Петров Смирнов "
                "Кузнецов Попов Соколов Лебедев Козлов Новиков Морозов Bortniansky Bach Mozart").split()
    FIRST_NAMES = ["Д.", "П.", "С.", "А.", "П. И.", "С. В.", "М. И.", "Н. А.", "А. А.", "Г. В.", "Е.", "Ю.",
                   "Дмитрий", "Пётр", "Сергей", "Николай", "Александр", "Павел", "Михаил", "Алексей",
                   "Степан", "Анна", "Мария", "Ольга", "Татьяна", ""]
    CREDITS = ["обр. ", "Обр. ", "обработка ", "Слова ", "слова ", "Музыка ", "муз. ", "перелож. ",
               "Переложение ", "сл. "]
    ANONYMOUS = ["Народная песня", "Русская народная песня", "Знаменный распев", "Киевский распев",
                 "Обиход", "Слова народные", "Распев Оптиной пустыни"]
    TEMPO = ("Медленно, Умеренно, Не спеша, Протяжно, Спокойно, Оживлённо, Скоро, Торжественно, Широко, "
             "Певуче, Сдержанно, Подвижно, Очень медленно, Не скоро, Тихо, Легко, Весело, Грустно, Нежно, Плавно, "
             "Andante, Allegro, Moderato, Adagio, Lento, Largo, Maestoso, Sostenuto, Cantabile").split(", ")
    EXPRESSION = ("тихо, громко, замедляя, ускоряя, усиливая, затихая, нараспев, связно, выразительно, "
                  "сдержанно, постепенно, dolce, cresc., dim., rit., rall., a tempo, legato, poco rit., sempre, "
                  "tutti, solo, div., unis., morendo, simile").split(", ")
    PARTS = ("Сопрано, Альт, Тенор, Бас, Баритон, Дисканты, Альты, Теноры, Басы, Хор, Солист, Солистка, Голос, "
             "Фортепиано, Орган, Канонарх, Сопрано I, Сопрано II, Альт I, Альт II, Тенор I, Тенор II, Бас I, "
             "Бас II, Октавы, Женский хор, Мужской хор").split(", ")
    SHORT_PARTS = ("С., А., Т., Б., Сопр., Тен., Бар., С. I, С. II, Т. I, Т. II, Б. I, Б. II, Ф-но, "
                   "Хор").split(", ")
    TITLE_EXTRA = ("Херувимская Песнь Богородице Дево радуйся Ныне отпущаеши Свете тихий Блажен муж Хвалите "
                   "Господи помилуй Верую Отче наш Достойно есть Литургия Всенощное бдение Концерт Тропарь "
                   "Кондак Ирмос Псалом Молитва Романс Колыбельная Песня Вечерняя Утренняя").split()


@functools.lru_cache(maxsize=None)
def vocabulary():
    """Words of each Debian list whose letters the charset has, without
    possessives; the lists that are missing are left out."""
    out = []
    for path, weight in zip(LISTS, WEIGHTS):
        try:
            with open(path, encoding="utf-8") as f:
                ws = [w for w in (line.strip().split("/")[0] for line in f)
                      if w and "'" not in w and len(w) <= 16 and all(c in charset.INDEX for c in w)]
            if charset.SCRIPT == "cyrillic":
                # the list's abbreviations and numbers are no verse
                ws = [w for w in ws if len(w) >= 2 and w[0].islower() and not any(c.isdigit() for c in w)]
        except FileNotFoundError:
            continue
        out.append((weight, ws))
    if not out:
        raise SystemExit("no word list found; scripts/setup.sh installs them")
    return out + [(LATIN_WEIGHT, LATIN)]


def word(rng):
    """A word of one list picked by weight; the shorter of two, now and then,
    since verse is mostly short words."""
    lists = vocabulary()
    r = rng.random() * sum(w for w, _ in lists)
    for weight, ws in lists:
        r -= weight
        if r <= 0:
            break
    w = rng.choice(ws)
    if rng.random() < 0.5:
        w = min(w, rng.choice(ws), key=len)
    return w


VOWEL_LETTERS = "aeiouyäöüàâéèêëîïôùûÿæœáíóúAEIOUYÄÖÜÉÈаеёиоуыэюяАЕЁИОУЫЭЮЯ"
VOWELS = set(VOWEL_LETTERS)


def syllables(w):
    """A rough split into syllables: each vowel group with the consonants
    before it, the last consonants kept on the final syllable."""
    parts = re.findall(f"[^{VOWEL_LETTERS}]*[{VOWEL_LETTERS}]+", w)
    if not parts:
        return [w]
    rest = w[sum(len(p) for p in parts):]
    parts[-1] += rest
    # a consonant pair between vowels splits: "cel-sis", not "ce-lsis"
    out = []
    for p in parts:
        if out and len(p) > 2 and p[0] not in VOWELS and p[1] not in VOWELS:
            out[-1] += p[0]
            p = p[1:]
        out.append(p)
    return out


def name(rng):
    """A composer, poet or arranger line."""
    sur = rng.choice(SURNAMES)
    first = rng.choice(FIRST_NAMES)
    full = (first + " " + sur).strip()
    r = rng.random()
    if r < 0.15:
        full = rng.choice(CREDITS) + full
    elif r < 0.3:
        a = rng.randint(1500, 1950)
        full += rng.choice([f" ({a}–{a + rng.randint(30, 85)})", f" ({a}-{a + rng.randint(30, 85)})",
                            f", {a}", f" (b. {a})", f" (1{rng.randint(5, 9)}th century)"])
    elif r < 0.35:
        full = rng.choice(ANONYMOUS)
    return full


def title(rng):
    r = rng.random()
    if r < 0.3:
        n = rng.randint(1, 4)
        words = [rng.choice(TITLE_EXTRA + LATIN) for _ in range(n)]
    else:
        words = [word(rng) for _ in range(rng.randint(1, 5))]
    t = " ".join(w.capitalize() if rng.random() < 0.7 else w for w in words)
    if rng.random() < 0.1:
        t = t.upper()
    if rng.random() < 0.1:
        t += rng.choice([" No. %d" % rng.randint(1, 30), ", Op. %d" % rng.randint(1, 120), " (%d)" % rng.randint(1, 9),
                         " BWV %d" % rng.randint(1, 1100), "!", "?"])
    return t


def lyric_words(rng, count):
    """`count` syllables of verse as a list of words, each a list of
    syllables, with punctuation on some word ends and a capital now and then."""
    out, n = [], 0
    while n < count:
        w = word(rng)
        if rng.random() < 0.12:
            w = w.capitalize()
        syl = syllables(w)[: count - n]
        if rng.random() < 0.15:
            syl[-1] += rng.choice(PUNCT)
        if rng.random() < 0.02:
            syl[0] = rng.choice(["“", "\"", "‘", "("]) + syl[0]
            syl[-1] += rng.choice(["”", "\"", "’", ")"])
        out.append(syl)
        n += len(syl)
    return out
