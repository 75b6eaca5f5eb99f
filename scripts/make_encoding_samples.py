#!/usr/bin/env python3
"""Writes bench/data/encoding_samples.txt: real short texts for bench_detection, one a line as
"<language>\t<text>", in UTF-8.

The texts are translations out of the gettext catalogues installed on a Debian machine
(/usr/share/locale/<language>/LC_MESSAGES/*.mo, from whatever packages are installed): text
that none of the character models of scripts/make_charset_models.py was built from. Each
sample joins consecutive messages of one catalogue until it holds at least MIN_CHARS
characters, and starts at its first non-ASCII character. The sample file is committed, so the
benchmark never needs the catalogues.
It also writes bench/data/written_samples.txt: natural sentences written for this benchmark in
the languages of the single-byte code pages (WRITTEN below), joined to about 160 characters,
the length of a short note or configuration file; and short UTF-8 words and phrases of other
kinds (UTF8_WORDS below).
Run from the repository root: python3 scripts/make_encoding_samples.py [written]
("written" writes only the second file, which needs no catalogues).
"""

import glob
import hashlib
import os
import re
import struct
import sys
import unicodedata

OUTPUT = "bench/data/encoding_samples.txt"
WRITTEN_OUTPUT = "bench/data/written_samples.txt"
WRITTEN_CHARS = 160
LANGUAGES = ["zh_CN", "zh_TW", "ru", "el", "tr", "fr", "de", "es"]
SAMPLES_PER_LANGUAGE = 80
MIN_CHARS = 80
MAX_PER_CATALOGUE = 4


def mo_messages(path):
    """The translated strings of a .mo file, in file order."""
    with open(path, "rb") as f:
        data = f.read()
    magic = struct.unpack("<I", data[:4])[0]
    order = "<" if magic == 0x950412DE else ">"
    _, count, _, translations = struct.unpack(order + "4I", data[4:20])
    out = []
    for i in range(count):
        length, offset = struct.unpack(order + "2I", data[translations + 8 * i:translations + 8 * i + 8])
        raw = data[offset:offset + length]
        for part in raw.split(b"\0"):  # plural forms
            try:
                text = part.decode("utf-8")
            except UnicodeDecodeError:
                continue
            text = re.sub(r"\s+", " ", text).strip()
            if text and i > 0:  # entry 0 is the catalogue's header
                out.append(text)
    return out


def plausible(language, text):
    if language.startswith("zh"):
        return sum(1 for c in text if 0x4E00 <= ord(c) <= 0x9FFF) >= len(text) // 4
    return any(ord(c) >= 0x80 for c in text)


def samples_of(language):
    catalogues = sorted(glob.glob("/usr/share/locale/%s/LC_MESSAGES/*.mo" % language))
    samples = []
    for path in catalogues:
        messages = [m for m in mo_messages(path) if plausible(language, m)]
        taken = 0
        current = ""
        for message in messages:
            current = (current + " " + message).strip()
            if len(current) < MIN_CHARS:
                continue
            start = next((i for i, c in enumerate(current) if ord(c) >= 0x80), 0)
            sample = current[start:start + MIN_CHARS]
            current = ""
            if len(sample) >= MIN_CHARS and "\t" not in sample:
                samples.append((os.path.basename(path), sample))
                taken += 1
                if taken == MAX_PER_CATALOGUE:
                    break
    # A spread over the catalogues that does not depend on the order they were installed in.
    samples.sort(key=lambda s: hashlib.sha1((s[0] + s[1]).encode()).hexdigest())
    return [text for _, text in samples[:SAMPLES_PER_LANGUAGE]]

WRITTEN = {
    "fr": [
        "Le comité a décidé de reporter la réunion à la semaine prochaine, faute de quorum.",
        "Les élèves ont présenté leurs travaux à l’école ; c’était très réussi.",
        "Où êtes-vous allés pendant les vacances d’été ?",
        "Ça coûte trop cher, répondit-il en haussant les épaules.",
        "L’hôpital se trouve à deux pas de la gare, près de l’île.",
        "Il a réservé une chambre dans un hôtel où le maître d’hôtel était très aimable.",
        "Sa sœur a prêté une boîte à œufs à la voisine du troisième étage.",
        "Le théâtre était plein ; la pièce a duré deux heures et demie.",
        "Nous n’avons reçu aucune réponse à notre requête du mois dernier.",
        "« Bonjour », dit-elle. « Je m’appelle Hélène et j’habite à Genève. »",
        "Veuillez vérifier l’adresse électronique que vous avez saisie.",
        "Le garçon a mangé une crêpe au café du coin, puis il est rentré à pied.",
    ],
    "de": [
        "Die Größe der Datei überschreitet das zulässige Maximum.",
        "Bitte wählen Sie eine kleinere Datei aus oder ändern Sie die Einstellungen.",
        "Wir fahren am Wochenende an den Bodensee, wenn das Wetter schön bleibt.",
        "Der Schlüssel liegt unter der Fußmatte vor der Tür.",
        "Müllers Bäckerei öffnet erst um sieben Uhr, am Sonntag gar nicht.",
        "Für Rückfragen stehen wir Ihnen gern zur Verfügung.",
        "Das Gemüse aus dem Garten schmeckt viel besser als das aus dem Supermarkt.",
        "Im Frühling blühen die Äpfel, im Herbst werden sie geerntet.",
        "Straße und Hausnummer fehlen noch in Ihrer Anschrift.",
        "Er hat die Prüfung bestanden und feiert heute mit seinen Freunden.",
    ],
    "es": [
        "El niño pidió una canción más antes de dormir.",
        "¿Dónde está la estación de autobuses más cercana?",
        "La reunión se celebrará el miércoles a las diez de la mañana.",
        "Mañana iremos a la montaña si no llueve demasiado.",
        "El señor García tiene una pequeña librería en el centro.",
        "¡Qué sorpresa verte aquí después de tantos años!",
        "La contraseña debe tener al menos ocho caracteres.",
        "Compramos pan, jamón y aceitunas en el mercado del pueblo.",
        "El avión aterrizó con retraso por la niebla de la mañana.",
        "Está prohibido fumar en el interior del edificio.",
    ],
    "pt": [
        "A reunião foi adiada para a próxima semana por falta de quórum.",
        "Não há informação suficiente para concluir a operação.",
        "O coração da cidade é a praça onde as crianças brincam à tarde.",
        "Você já visitou o museu novo perto da estação?",
        "As lições de português começam às nove horas em ponto.",
        "A mãe comprou pão, queijo e limões na feira de sábado.",
        "Ele não sabe se vai conseguir chegar a tempo ao aeroporto.",
        "A atualização do programa está disponível para transferência.",
        "Os irmãos viajaram juntos pelo interior do país durante o verão.",
        "É preciso ter paciência quando se aprende uma língua estrangeira.",
    ],
    "pl": [
        "Zażółć gęślą jaźń, powiedział nauczyciel z uśmiechem.",
        "Nie można otworzyć pliku, ponieważ jest używany przez inny program.",
        "W przyszłym tygodniu pojedziemy nad morze, jeśli będzie ładna pogoda.",
        "Dziękuję bardzo za pomoc przy przeprowadzce.",
        "Książka leży na półce obok okna w dużym pokoju.",
        "Spotkanie odbędzie się w środę o godzinie dziesiątej.",
        "Proszę podać adres e-mail, na który wyślemy potwierdzenie.",
        "Dzieci bawiły się w ogrodzie aż do zmroku.",
        "Pociąg do Krakowa odjeżdża z peronu trzeciego.",
        "Wszystkie zmiany zostały zapisane na dysku.",
    ],
    "cs": [
        "Příliš žluťoučký kůň úpěl ďábelské ódy.",
        "Soubor nelze otevřít, protože jej používá jiný program.",
        "Příští týden pojedeme na hory, pokud bude hezké počasí.",
        "Děkuji za vaši zprávu, odpovím vám co nejdříve.",
        "Kniha leží na stole vedle okna v obývacím pokoji.",
        "Schůzka se uskuteční ve středu v deset hodin dopoledne.",
        "Zadejte prosím heslo, které má alespoň osm znaků.",
        "Děti si hrály na zahradě až do večera.",
        "Vlak do Brna odjíždí z druhého nástupiště.",
        "Všechny změny byly uloženy na disk.",
    ],
    "ru": [
        "Не удалось открыть файл, потому что он используется другой программой.",
        "На следующей неделе мы поедем на дачу, если будет хорошая погода.",
        "Спасибо за помощь, без вас мы бы не справились.",
        "Книга лежит на столе рядом с окном.",
        "Встреча состоится в среду в десять часов утра.",
        "Введите пароль длиной не менее восьми символов.",
        "Дети играли во дворе до самого вечера.",
        "Поезд в Москву отправляется со второго пути.",
        "Все изменения сохранены на диске.",
        "Её брат живёт в Санкт-Петербурге уже пять лет.",
    ],
    "el": [
        "Δεν ήταν δυνατό να ανοίξει το αρχείο, επειδή χρησιμοποιείται από άλλο πρόγραμμα.",
        "Την επόμενη εβδομάδα θα πάμε στη θάλασσα, αν ο καιρός είναι καλός.",
        "Ευχαριστώ πολύ για τη βοήθειά σας.",
        "Το βιβλίο είναι πάνω στο τραπέζι δίπλα στο παράθυρο.",
        "Η συνάντηση θα γίνει την Τετάρτη στις δέκα το πρωί.",
        "Πληκτρολογήστε έναν κωδικό με τουλάχιστον οκτώ χαρακτήρες.",
        "Τα παιδιά έπαιζαν στην αυλή μέχρι το βράδυ.",
        "Το τρένο για τη Θεσσαλονίκη αναχωρεί από τη δεύτερη αποβάθρα.",
        "Όλες οι αλλαγές αποθηκεύτηκαν στον δίσκο.",
        "Καλημέρα σας, τι κάνετε σήμερα;",
    ],
}


# Short UTF-8 words and phrases of the kinds a file of a Chinese office holds besides Chinese
# and Latin text: other scripts, accents written decomposed, symbols and emoji, Chinese among
# ASCII. Written as "utf8-<kind>" lines; bench_detection weighs them as UTF-8 only.
UTF8_WORDS = {
    "greek": ["Αθήνα", "καλημέρα", "ναι", "όχι", "και", "το", "Ελλάδα", "αρχείο", "ρυθμίσεις",
              "όνομα χρήστη", "Θεσσαλονίκη", "ευχαριστώ", "α", "β", "π = 3.14", "Σ", "Ω",
              "λ-calculus", "μs", "Δt"],
    "cyrillic": ["да", "нет", "и", "в", "я", "Москва", "файл", "имя", "Привет", "настройки",
                 "Україна", "їжак", "Беларусь", "Ђорђе", "ћевапи", "Љубљана", "Ж", "съешь",
                 "ещё", "объект"],
    "hebrew": ["שלום", "תודה", "ספר", "בית", "ירושלים", "מחשב", "קובץ", "שם משתמש", "הגדרות",
               "תאריך", "שלום עולם", "שָׁלוֹם", "בְּרֵאשִׁית", "ו", "של", "עם", "ישראל", "כן",
               "לא", "תל אביב"],
    "arabic": ["مرحبا", "شكرا", "كتاب", "القاهرة", "ملف", "اسم المستخدم", "الإعدادات", "تاريخ",
               "مُحَمَّد", "كِتَابٌ", "نعم", "لا", "في", "من", "السلام عليكم", "دبي", "عربي",
               "بيروت", "مدينة", "قائمة"],
    "latin": ["é", "à", "ü", "ñ", "ø", "å", "ß", "ç", "café", "naïve", "São Paulo", "Zürich",
              "Ångström", "Łódź", "Škoda", "İstanbul", "şehir", "Dvořák", "Nguyễn", "Việt Nam",
              "Ærø", "smørrebrød", "Běijīng", "nǚ", "lǜ", "Ñandú", "où", "déjà vu", "Ça va",
              "Éric", "Ödön", "Øresund", "Æsir", "Kraków", "Mañana", "coöperate"],
    "symbols": ["™", "•", "✓", "€", "€100", "© 2024", "25°C", "±5", "5 µs", "→", "← back",
                "★★★", "…", "–", "—", "“quoted”", "½", "2×3", "😀", "👍", "🎉 done", "✔",
                "❤️", "⚠ warning", "✗", "≥ 10", "≤", "∞", "§3", "¥500", "£20", "Brand™",
                "• item", "✓ done", "→ next", "x²", "10³", "‰", "№5", "«oui»", "‘a’", "💡 tip",
                "🚀", "☑", "✅ ok", "❌", "∑", "√2", "Ω", "℃"],
    "zh+ascii": ["状态=ok", "版本 1.2", "用户名: admin", "name=张三", "文件.txt", "Git提交",
                 "id=1 名称=测试", "中文", "确定", "取消", "key = 值", "path=/home/用户",
                 "v2.0版", "共3页", "第1章", "價格 $5", "OK，好的", "ID：42", "张三 (admin)",
                 "备注: TODO"],
}
UTF8_WORDS["nfd"] = [unicodedata.normalize("NFD", w) for w in
                     ["café", "Zürich", "Nguyễn", "Việt Nam", "Běijīng", "Ñandú", "Ångström",
                      "crème brûlée", "naïve", "São Paulo", "Dvořák", "Ελλάδα", "Йогурт", "ёлка",
                      "où", "é", "Łódź", "Škoda", "Đặng", "lǜ"]]


def written_samples(sentences):
    """Each sentence followed by the next ones until WRITTEN_CHARS, so every sentence starts one
    sample."""
    out = []
    for i in range(len(sentences)):
        text = ""
        j = i
        while len(text) < WRITTEN_CHARS:
            text = (text + " " + sentences[j % len(sentences)]).strip()
            j += 1
        out.append(text[:WRITTEN_CHARS])
    return out


def write_written():
    with open(WRITTEN_OUTPUT, "w", encoding="utf-8") as f:
        f.write("# Generated by scripts/make_encoding_samples.py from the sentences it holds.\n")
        for language, sentences in WRITTEN.items():
            for text in written_samples(sentences):
                f.write("%s\t%s\n" % (language, text))
        for kind, words in UTF8_WORDS.items():
            for word in words:
                f.write("utf8-%s\t%s\n" % (kind, word))


def main():
    if sys.argv[1:] == ["written"]:
        write_written()
        return
    write_written()
    os.makedirs(os.path.dirname(OUTPUT), exist_ok=True)
    with open(OUTPUT, "w", encoding="utf-8") as f:
        f.write("# Generated by scripts/make_encoding_samples.py from installed gettext catalogues.\n")
        for language in LANGUAGES:
            texts = samples_of(language)
            print(language, len(texts))
            for text in texts:
                f.write("%s\t%s\n" % (language, text))


if __name__ == "__main__":
    main()
